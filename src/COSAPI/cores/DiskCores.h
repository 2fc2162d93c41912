#pragma once
// The cores of the disks: the fingerprint disks (COS type 177 with plain
// commands; 22, 29 and 30 with commands under the transport's link key),
// the RZKT fingerprint disk (17) and the tax disk built on it (59), the
// disks' test firmware (26) and loader (23), the Vudi disks (13, 14 and 15)
// and the safe disks (19 and 50; second generation 175).
#include "AuthAPI_FPDiskType1.h"
#include "AuthAPI_FPDiskType2.h"
#include "AuthAPI_FPDiskType3.h"
#include "BaseAPIEx_SectorDisk.h"
#include "BaseAPIEx_SimpleDisk.h"
#include "DevAPI_FPDiskType1.h"
#include "DevAPI_FPDiskType2.h"
#include "DevAPI_FPDiskType3.h"
#include "DiskAPI_FPDiskType1.h"
#include "DiskAPI_FPDiskType2.h"
#include "DiskAPI_FPDiskType3.h"
#include "FPAPI_FPDiskType1.h"
#include "FPAPI_FPDiskType2.h"
#include "FPAPI_FPDiskType3.h"
#include "TransportCore.h"

// The four objects of a fingerprint disk: fingerprint, PIN, device and disk
// classes of one disk type, all with the link-key choice.
template <class Fp, class Auth, class Dev, class Disk>
class FPDiskCoreOf : public TransportCore<BaseAPIEx_VudiVT> {
public:
    // useLinkCrypt: true sends the objects' commands under the transport's
    // own link key, false sends them plain.
    FPDiskCoreOf(_COSAPI_COSTYPE cosType, bool useLinkCrypt) : TransportCore(cosType), m_useLinkCrypt(useLinkCrypt) {}

    COSRet getFPAPI(FPAPI** out) override { return make<Fp>(out, m_useLinkCrypt); }
    COSRet getAuthAPI(AuthAPI** out) override { return make<Auth>(out, m_useLinkCrypt); }
    COSRet getDevAPI(DevAPI** out) override { return make<Dev>(out, m_useLinkCrypt); }
    COSRet getDiskAPI(DiskAPI** out) override { return make<Disk>(out, m_useLinkCrypt); }

private:
    bool m_useLinkCrypt;
};

class FPDiskAlcorCore : public FPDiskCoreOf<FPAPI_FPDiskBase, AuthAPI_FPDiskBase, DevAPI_FPDiskBase, DiskAPI_FPDiskBase> {
public:
    FPDiskAlcorCore(_COSAPI_COSTYPE cosType, bool useLinkCrypt);
    ~FPDiskAlcorCore() override;
};

class FPDiskType1Core
    : public FPDiskCoreOf<FPAPI_FPDiskType1, AuthAPI_FPDiskType1, DevAPI_FPDiskType1, DiskAPI_FPDiskType1> {
public:
    FPDiskType1Core(_COSAPI_COSTYPE cosType, bool useLinkCrypt);
    ~FPDiskType1Core() override;
};

class FPDiskType2Core
    : public FPDiskCoreOf<FPAPI_FPDiskType2, AuthAPI_FPDiskType2, DevAPI_FPDiskType2, DiskAPI_FPDiskType2> {
public:
    FPDiskType2Core(_COSAPI_COSTYPE cosType, bool useLinkCrypt);
    ~FPDiskType2Core() override;
};

class FPDiskType3Core
    : public FPDiskCoreOf<FPAPI_FPDiskType3, AuthAPI_FPDiskType3, DevAPI_FPDiskType3, DiskAPI_FPDiskType3> {
public:
    FPDiskType3Core(_COSAPI_COSTYPE cosType, bool useLinkCrypt);
    ~FPDiskType3Core() override;
};

class FPDiskRZKTCore : public TransportCore<BaseAPIEx_VudiVT> {
public:
    explicit FPDiskRZKTCore(_COSAPI_COSTYPE cosType);
    ~FPDiskRZKTCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getAuthAPI(AuthAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getDiskAPI(DiskAPI** out) override;
};

// The RZKT disk's objects and the tax application on the same disk.
class TaxDiskCore : public FPDiskRZKTCore {
public:
    explicit TaxDiskCore(_COSAPI_COSTYPE cosType);
    ~TaxDiskCore() override;

    COSRet getTaxAPI(TaxAPI** out) override;
};

class FPDiskTestCOSCore : public TransportCore<BaseAPIEx_VudiVT> {
public:
    explicit FPDiskTestCOSCore(_COSAPI_COSTYPE cosType);
    ~FPDiskTestCOSCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class FPDiskLoaderCore : public TransportCore<BaseAPIEx_SimpleDisk> {
public:
    explicit FPDiskLoaderCore(_COSAPI_COSTYPE cosType);
    ~FPDiskLoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class VudiDiskCore : public TransportCore<BaseAPIEx_Vudi> {
public:
    explicit VudiDiskCore(_COSAPI_COSTYPE cosType);
    ~VudiDiskCore() override;

    COSRet getFPAPI(FPAPI** out) override;
    COSRet getAuthAPI(AuthAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getDiskAPI(DiskAPI** out) override;
};

class SafeDiskCore : public TransportCore<BaseAPIEx_SafeDisk> {
public:
    explicit SafeDiskCore(_COSAPI_COSTYPE cosType);
    ~SafeDiskCore() override;

    COSRet getDevAPI(DevAPI** out) override;
    COSRet getDiskAPI(DiskAPI** out) override;
};

class Safe2DiskCore : public TransportCore<BaseAPIEx_SafeDisk> {
public:
    explicit Safe2DiskCore(_COSAPI_COSTYPE cosType);
    ~Safe2DiskCore() override;

    COSRet getAuthAPI(AuthAPI** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getDiskAPI(DiskAPI** out) override;
};
