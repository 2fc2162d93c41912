/*
 * Builds and tears down one connection's object set: the constructor takes ownership of the
 * transport and each API object, and the destructor releases the API objects one by one before
 * deleting the transport.
 */
#include "COSInstance.h"

#include "BaseAPIEx.h"

COSInstance::COSInstance(BaseAPIEx* baseAPI, DevAPI* devAPI, EWalletAPI* ewalletAPI, FPAPI* fpAPI, AuthAPI* authAPI,
                         SKFAPI* skfAPI, DiskAPI* diskAPI, TestAPI* testAPI, ReaderAPI* readerAPI, void* reserved,
                         PNVBAPI* pnvbAPI, TaxAPI* taxAPI, PrinterAPI* printerAPI, QMXVAPI* qmxvAPI, SPIAPI* spiAPI)
    : m_baseAPI(baseAPI),
      m_ewalletAPI(ewalletAPI),
      m_fpAPI(fpAPI),
      m_authAPI(authAPI),
      m_devAPI(devAPI),
      m_skfAPI(skfAPI),
      m_diskAPI(diskAPI),
      m_testAPI(testAPI),
      m_readerAPI(readerAPI),
      m_pnvbAPI(pnvbAPI),
      m_taxAPI(taxAPI),
      m_printerAPI(printerAPI),
      m_qmxvAPI(qmxvAPI),
      m_spiAPI(spiAPI) {
    (void)reserved;
}

COSInstance::~COSInstance() {
    // Fingerprint operations may run worker threads on the transport: they
    // go first.
    m_fpAPI.reset();
    // The explicit resets fix the order. Without them the unique_ptr members would be destroyed
    // only after this body, when the transport below is already deleted.
    m_devAPI.reset();
    m_ewalletAPI.reset();
    m_authAPI.reset();
    m_skfAPI.reset();
    m_diskAPI.reset();
    m_testAPI.reset();
    m_readerAPI.reset();
    m_pnvbAPI.reset();
    m_taxAPI.reset();
    m_printerAPI.reset();
    m_qmxvAPI.reset();
    m_spiAPI.reset();
    // The transport is held as a raw pointer, so it is deleted by hand, after every API object
    // that uses it.
    delete m_baseAPI;
    m_baseAPI = nullptr;
}
