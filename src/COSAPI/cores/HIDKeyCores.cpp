/*
 * Defines the HID-report cores. Each core names its device-object class and, where it has one, a
 * fingerprint or reader class, all built through HIDKeyCore's make on the core's one shared HID
 * transport. Most call the constructor that leaves trailing reports to each command's framing
 * record. The keyboard core turns trailing reports off. The e-wallet core initialises a
 * TransportCore base instead of HIDKeyCore.
 */
#include "HIDKeyCores.h"

#include "DevAPI_EWalletLoader.h"
#include "DevAPI_HIDEWallet.h"
#include "DevAPI_HIDFido.h"
#include "DevAPI_HIDKey.h"
#include "DevAPI_HIDLegacyKey.h"
#include "DevAPI_HIDMultiCard.h"
#include "DevAPI_ModuleKey.h"
#include "FPAPI_Key.h"
#include "FPAPI_ModuleKey.h"
#include "ReaderAPI_HIDMultiCard.h"

// The Orvane key has a fingerprint object and the generic HID-key device object.
OrvaneCore::OrvaneCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
OrvaneCore::~OrvaneCore() = default;
COSRet OrvaneCore::getFPAPI(FPAPI** out) { return make<FPAPI_Key>(out); }
COSRet OrvaneCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDKey>(out); }

// Declares no getter of its own, so it inherits Orvane's fingerprint and device objects.
OrvaneUKeyCore::OrvaneUKeyCore(_COSAPI_COSTYPE cosType) : OrvaneCore(cosType) {}
OrvaneUKeyCore::~OrvaneUKeyCore() = default;

// The module key pairs its own fingerprint class with its own device class.
FPModuleCore::FPModuleCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
FPModuleCore::~FPModuleCore() = default;
COSRet FPModuleCore::getFPAPI(FPAPI** out) { return make<FPAPI_ModuleKey>(out); }
COSRet FPModuleCore::getDevAPI(DevAPI** out) { return make<DevAPI_ModuleKey>(out); }

// Passing 0 means the transport never reads a trailing report, whatever the framing records say.
HIDKeyboardCore::HIDKeyboardCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType, 0) {}
HIDKeyboardCore::~HIDKeyboardCore() = default;
COSRet HIDKeyboardCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDKey>(out); }

// The legacy, FIDO and multi-card cores differ only in their device class, and the multi-card core
// alone adds a reader object.
HIDLegacyKeyCore::HIDLegacyKeyCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
HIDLegacyKeyCore::~HIDLegacyKeyCore() = default;
COSRet HIDLegacyKeyCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDLegacyKey>(out); }

HIDFidoCore::HIDFidoCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
HIDFidoCore::~HIDFidoCore() = default;
COSRet HIDFidoCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDFido>(out); }

HIDMultiCardCore::HIDMultiCardCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
HIDMultiCardCore::~HIDMultiCardCore() = default;
COSRet HIDMultiCardCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDMultiCard>(out); }
COSRet HIDMultiCardCore::getReaderAPI(ReaderAPI** out) { return make<ReaderAPI_HIDMultiCard>(out); }

// The e-wallet loader exposes only a device object.
EWalletLoaderCore::EWalletLoaderCore(_COSAPI_COSTYPE cosType) : HIDKeyCore(cosType) {}
EWalletLoaderCore::~EWalletLoaderCore() = default;
COSRet EWalletLoaderCore::getDevAPI(DevAPI** out) { return make<DevAPI_EWalletLoader>(out); }

// Initialises a TransportCore base rather than HIDKeyCore, so the make used below is
// TransportCore's.
HIDEWalletCore::HIDEWalletCore(_COSAPI_COSTYPE cosType) : TransportCore(cosType) {}
HIDEWalletCore::~HIDEWalletCore() = default;
COSRet HIDEWalletCore::getDevAPI(DevAPI** out) { return make<DevAPI_HIDEWallet>(out); }
