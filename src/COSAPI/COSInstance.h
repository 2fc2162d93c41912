#pragma once
// One connection's objects: its transport and one API object per kind (NULL
// where the family has none). The instance owns them all; the API objects
// share the transport.
#include <memory>

#include "AuthAPI.h"
#include "DevAPI.h"
#include "DiskAPI.h"
#include "EWalletAPI.h"
#include "FPAPI.h"
#include "PNVBAPI.h"
#include "PrinterAPI.h"
#include "QMXVAPI.h"
#include "ReaderAPI.h"
#include "SKFAPI.h"
#include "SPIAPI.h"
#include "TaxAPI.h"
#include "TestAPI.h"

class BaseAPIEx;

class COSInstance {
public:
    // Takes ownership of every object given. The reserved place belongs to
    // a kind this system does not have and must be NULL.
    COSInstance(BaseAPIEx* baseAPI, DevAPI* devAPI, EWalletAPI* ewalletAPI, FPAPI* fpAPI, AuthAPI* authAPI,
                SKFAPI* skfAPI, DiskAPI* diskAPI, TestAPI* testAPI, ReaderAPI* readerAPI, void* reserved,
                PNVBAPI* pnvbAPI, TaxAPI* taxAPI, PrinterAPI* printerAPI, QMXVAPI* qmxvAPI, SPIAPI* spiAPI);
    // Destroys the API objects first and the transport last, so that no API
    // object (nor a worker thread it stops on the way out) can reach a freed
    // transport.
    ~COSInstance();
    COSInstance(const COSInstance&) = delete;
    COSInstance& operator=(const COSInstance&) = delete;

    BaseAPIEx* baseAPI() const { return m_baseAPI; }
    EWalletAPI* ewalletAPI() const { return m_ewalletAPI.get(); }
    FPAPI* fpAPI() const { return m_fpAPI.get(); }
    // Destroys the fingerprint operations ahead of the rest (their worker
    // threads end with them), as a disconnect needs before it closes the
    // device.
    void releaseFPAPI() { m_fpAPI.reset(); }
    AuthAPI* authAPI() const { return m_authAPI.get(); }
    DevAPI* devAPI() const { return m_devAPI.get(); }
    SKFAPI* skfAPI() const { return m_skfAPI.get(); }
    DiskAPI* diskAPI() const { return m_diskAPI.get(); }
    TestAPI* testAPI() const { return m_testAPI.get(); }
    ReaderAPI* readerAPI() const { return m_readerAPI.get(); }
    PNVBAPI* pnvbAPI() const { return m_pnvbAPI.get(); }
    TaxAPI* taxAPI() const { return m_taxAPI.get(); }
    PrinterAPI* printerAPI() const { return m_printerAPI.get(); }
    QMXVAPI* qmxvAPI() const { return m_qmxvAPI.get(); }
    SPIAPI* spiAPI() const { return m_spiAPI.get(); }

private:
    BaseAPIEx* m_baseAPI;  // owned; destroyed after every API object
    std::unique_ptr<EWalletAPI> m_ewalletAPI;
    std::unique_ptr<FPAPI> m_fpAPI;
    std::unique_ptr<AuthAPI> m_authAPI;
    std::unique_ptr<DevAPI> m_devAPI;
    std::unique_ptr<SKFAPI> m_skfAPI;
    std::unique_ptr<DiskAPI> m_diskAPI;
    std::unique_ptr<TestAPI> m_testAPI;
    std::unique_ptr<ReaderAPI> m_readerAPI;
    std::unique_ptr<PNVBAPI> m_pnvbAPI;
    std::unique_ptr<TaxAPI> m_taxAPI;
    std::unique_ptr<PrinterAPI> m_printerAPI;
    std::unique_ptr<QMXVAPI> m_qmxvAPI;
    std::unique_ptr<SPIAPI> m_spiAPI;
};
