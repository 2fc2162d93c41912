/*
 * Defines the constructors, destructors and getters of the disk cores. The four fingerprint-disk
 * cores only forward the COS type and the link-key flag to FPDiskCoreOf, whose getters live in the
 * header. Each of the other cores names, per getter, the class that TransportCore's make builds.
 * TaxDiskCore inherits the RZKT disk's four getters and adds only the tax object. The two
 * safe-disk cores share the device class but differ in disk class, and only the second generation
 * declares a PIN getter.
 */
#include "DiskCores.h"

#include "AuthAPI_FPDiskRZKT.h"
#include "AuthAPI_Safe2Disk.h"
#include "AuthAPI_VudiDisk.h"
#include "DevAPI_FPDiskLoader.h"
#include "DevAPI_FPDiskRZKT.h"
#include "DevAPI_FPDiskTestCOS.h"
#include "DevAPI_SafeDisk.h"
#include "DevAPI_VudiDisk.h"
#include "DiskAPI_FPDiskRZKT.h"
#include "DiskAPI_Safe2Disk.h"
#include "DiskAPI_SafeDisk.h"
#include "DiskAPI_VudiDisk.h"
#include "FPAPI_FPDiskRZKT.h"
#include "FPAPI_VudiDisk.h"
#include "TaxAPI_TaxDisk.h"

// Alcor uses the base fingerprint-disk classes; the link-key flag and all four getters come from
// FPDiskCoreOf.
FPDiskAlcorCore::FPDiskAlcorCore(_COSAPI_COSTYPE cosType, bool useLinkCrypt) : FPDiskCoreOf(cosType, useLinkCrypt) {}
FPDiskAlcorCore::~FPDiskAlcorCore() = default;

FPDiskType1Core::FPDiskType1Core(_COSAPI_COSTYPE cosType, bool useLinkCrypt) : FPDiskCoreOf(cosType, useLinkCrypt) {}
FPDiskType1Core::~FPDiskType1Core() = default;

FPDiskType2Core::FPDiskType2Core(_COSAPI_COSTYPE cosType, bool useLinkCrypt) : FPDiskCoreOf(cosType, useLinkCrypt) {}
FPDiskType2Core::~FPDiskType2Core() = default;

FPDiskType3Core::FPDiskType3Core(_COSAPI_COSTYPE cosType, bool useLinkCrypt) : FPDiskCoreOf(cosType, useLinkCrypt) {}
FPDiskType3Core::~FPDiskType3Core() = default;

// Unlike the fingerprint-disk cores, the RZKT core takes no link-key flag, so its make calls pass
// no extra argument.
FPDiskRZKTCore::FPDiskRZKTCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
FPDiskRZKTCore::~FPDiskRZKTCore() = default;
COSRet FPDiskRZKTCore::getFPAPI(FPAPI** out) { return make<FPAPI_FPDiskRZKT>(out); }
COSRet FPDiskRZKTCore::getAuthAPI(AuthAPI** out) { return make<AuthAPI_FPDiskRZKT>(out); }
COSRet FPDiskRZKTCore::getDevAPI(DevAPI** out) { return make<DevAPI_FPDiskRZKT>(out); }
COSRet FPDiskRZKTCore::getDiskAPI(DiskAPI** out) { return make<DiskAPI_FPDiskRZKT>(out); }

// Built on FPDiskRZKTCore, so it uses the RZKT disk's transport and four getters.
TaxDiskCore::TaxDiskCore(_COSAPI_COSTYPE cosType) : FPDiskRZKTCore(cosType) {}
TaxDiskCore::~TaxDiskCore() = default;
COSRet TaxDiskCore::getTaxAPI(TaxAPI** out) { return make<TaxAPI_TaxDisk>(out); }

// The test firmware exposes only a device object, on the same VudiVT transport as the fingerprint
// disks.
FPDiskTestCOSCore::FPDiskTestCOSCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
FPDiskTestCOSCore::~FPDiskTestCOSCore() = default;
COSRet FPDiskTestCOSCore::getDevAPI(DevAPI** out) { return make<DevAPI_FPDiskTestCOS>(out); }

// The loader runs on BaseAPIEx_SimpleDisk rather than the fingerprint disks' transport, and has
// only a device object.
FPDiskLoaderCore::FPDiskLoaderCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
FPDiskLoaderCore::~FPDiskLoaderCore() = default;
COSRet FPDiskLoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_FPDiskLoader>(out); }

// The Vudi disks use BaseAPIEx_Vudi and offer fingerprint, PIN, device and disk objects.
VudiDiskCore::VudiDiskCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
VudiDiskCore::~VudiDiskCore() = default;
COSRet VudiDiskCore::getFPAPI(FPAPI** out) { return make<FPAPI_VudiDisk>(out); }
COSRet VudiDiskCore::getAuthAPI(AuthAPI** out) { return make<AuthAPI_VudiDisk>(out); }
COSRet VudiDiskCore::getDevAPI(DevAPI** out) { return make<DevAPI_VudiDisk>(out); }
COSRet VudiDiskCore::getDiskAPI(DiskAPI** out) { return make<DiskAPI_VudiDisk>(out); }

// SafeDiskCore declares no getAuthAPI of its own.
SafeDiskCore::SafeDiskCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
SafeDiskCore::~SafeDiskCore() = default;
COSRet SafeDiskCore::getDevAPI(DevAPI** out) { return make<DevAPI_SafeDisk>(out); }
COSRet SafeDiskCore::getDiskAPI(DiskAPI** out) { return make<DiskAPI_SafeDisk>(out); }

// Reuses the first-generation device class; only the PIN and disk classes are its own.
Safe2DiskCore::Safe2DiskCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
Safe2DiskCore::~Safe2DiskCore() = default;
COSRet Safe2DiskCore::getAuthAPI(AuthAPI** out) { return make<AuthAPI_Safe2Disk>(out); }
COSRet Safe2DiskCore::getDevAPI(DevAPI** out) { return make<DevAPI_SafeDisk>(out); }
COSRet Safe2DiskCore::getDiskAPI(DiskAPI** out) { return make<DiskAPI_Safe2Disk>(out); }
