// Which core class builds the connections of each device family, with the
// constants of the COS type's row.
#include <new>

#include "BluetoothCores.h"
#include "CCIDCommonCore.h"
#include "CCIDFPLoaderCore.h"
#include "CCoreCores.h"
#include "COSFactory.h"
#include "DiskCores.h"
#include "HIDKeyCores.h"
#include "HIDLockCores.h"
#include "HIDMOCFPModuleCore.h"
#include "MassBrennK577Core.h"
#include "QuentaZ581Core.h"
#include "SKFKeyCores.h"
#include "SerialLoaderCores.h"
#include "SerialMOCAdvFPModuleCore.h"
#include "SerialMOCFPModuleCore.h"
#include "SerialMOHFPModuleCore.h"
#include "SerialMOHG3FPModuleCore.h"
#include "USBDownloadToolCore.h"
#include "USBDuroBootLoaderCore.h"
#include "USBLockModuleCore.h"
#include "USBMockSPICore.h"
#include "USBNextNBCore.h"
#include "WBFFPLoader2Core.h"
#include "WBFFPLoaderCore.h"
#include "WBFMOCAdvFPModuleCore.h"
#include "WBFMOCDataAdvFPModuleCore.h"
#include "WBFMOCDataFPModuleCore.h"
#include "WBFMOCFPModuleCore.h"
#include "WBFMOCSecureFPModuleCore.h"
#include "WBFMOH160FPModuleCore.h"
#include "WBFMOH96FPModuleCore.h"
#include "WBFMOHFPModuleCore.h"
#include "WBFMOHG3FPModuleCore.h"
#include "WBFMOSFPModuleCore.h"
#include "WBFQMXVMOCFPModuleCore.h"
#include "WBFQMXVMOH160FPModuleCore.h"

namespace {

// The one-argument form without constants, the longer form with them.
template <typename Core, typename... Values>
CommonCore* build(const COSTypeRow& row, Values... values) {
    // A row whose argument count is 0 builds the core from the COS type alone and drops the
    // constants. This lets one case serve both the COS types of a family that carry constants and
    // those that do not.
    if (row.args.count == 0) return new Core(row.cosType);
    // Otherwise the constants follow the COS type in the order the case lists them, already
    // converted by sizeAt or byteAt to the types the constructor takes.
    return new Core(row.cosType, values...);
}

// Builds a G3 core from the sensor configuration that row.args.g3 points to. Unlike build it never
// looks at args.count, so every row using it must carry a configuration, and value[0] is always
// passed as one more size.
template <typename Core>
CommonCore* buildG3(const COSTypeRow& row) {
    const G3SensorConfig& c = *row.args.g3;
    return new Core(row.cosType, c.sensorName, c.sensorType, c.enrollPressCount, c.rawWidth, c.rawHeight,
                    c.cropWidth, c.cropHeight, c.outWidth, c.outHeight, c.rotate, c.rescale, c.crop,
                    static_cast<size_t>(row.args.value[0]));
}

// The serial G3 cores take the configuration alone.
template <typename Core>
CommonCore* buildSerialG3(const COSTypeRow& row) {
    // Passes the same configuration fields in the same order as buildG3; the call differs only in
    // lacking the trailing value[0].
    const G3SensorConfig& c = *row.args.g3;
    return new Core(row.cosType, c.sensorName, c.sensorType, c.enrollPressCount, c.rawWidth, c.rawHeight,
                    c.cropWidth, c.cropHeight, c.outWidth, c.outHeight, c.rotate, c.rescale, c.crop);
}

// Read constant i of the row, converted with static_cast to the byte or size type the constructor
// parameter expects.
uint8_t byteAt(const COSTypeRow& row, size_t i) { return static_cast<uint8_t>(row.args.value[i]); }
size_t sizeAt(const COSTypeRow& row, size_t i) { return static_cast<size_t>(row.args.value[i]); }

}  // namespace

// Chooses the constructor by row.core, never by the COS type, so several COS types share one case
// and differ only in their row's COS type and constants. A failed new throws std::bad_alloc out of
// this function instead of returning a code.
COSRet COSFactory_MakeCore(const COSTypeRow& row, CommonCore** out) {
    // A NULL out is refused before anything is written. *out is then cleared, so the None case and
    // any CoreKind value without a case here return OK with *out NULL, and callers tell "no core"
    // from success by that NULL.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;
    switch (row.core) {
        // Takes value[0] as a size and value[1] and value[2] as bytes; a row count of 0 drops all
        // three.
        case CoreKind::WBFMOCDataFPModuleCore:
            *out = build<WBFMOCDataFPModuleCore>(row, sizeAt(row, 0), byteAt(row, 1), byteAt(row, 2));
            break;
        // The advanced cores here and at the WBF MOC advanced case take only value[0], as a size.
        case CoreKind::WBFMOCDataAdvFPModuleCore:
            *out = build<WBFMOCDataAdvFPModuleCore>(row, sizeAt(row, 0));
            break;
        // The secure, plain and pure MOC cases take value[0] as a size and value[1] as a byte, all
        // through build, so each honours the row count.
        case CoreKind::WBFMOCSecureFPModuleCore:
            *out = build<WBFMOCSecureFPModuleCore>(row, sizeAt(row, 0), byteAt(row, 1));
            break;
        case CoreKind::WBFMOCFPModuleCore:
            *out = build<WBFMOCFPModuleCore>(row, sizeAt(row, 0), byteAt(row, 1));
            break;
        case CoreKind::WBFMOCFPModulePureCore:
            *out = build<WBFMOCFPModulePureCore>(row, sizeAt(row, 0), byteAt(row, 1));
            break;
        case CoreKind::WBFMOCAdvFPModuleCore:
            *out = build<WBFMOCAdvFPModuleCore>(row, sizeAt(row, 0));
            break;
        // Built from the COS type alone; the row's constants are never read.
        case CoreKind::WBFQMXVMOCFPModuleCore:
            *out = new WBFQMXVMOCFPModuleCore(row.cosType);
            break;
        // Both WBF G3 cases require a row with a G3 configuration and value[0] set.
        case CoreKind::WBFMOHG3FPModuleCore:
            *out = buildG3<WBFMOHG3FPModuleCore>(row);
            break;
        case CoreKind::WBFMOHG3FPModulePureCore:
            *out = buildG3<WBFMOHG3FPModulePureCore>(row);
            break;
        // Called directly rather than through build, so value[0] is passed as a byte even when the
        // row count is 0.
        case CoreKind::WBFMOHFPModuleCore:
            *out = new WBFMOHFPModuleCore(row.cosType, byteAt(row, 0));
            break;
        case CoreKind::WBFMOHFPModulePureCore:
            *out = new WBFMOHFPModulePureCore(row.cosType);
            break;
        case CoreKind::WBFMOH160FPModuleCore:
            *out = new WBFMOH160FPModuleCore(row.cosType);
            break;
        case CoreKind::WBFMOH160FPModulePureCore:
            *out = new WBFMOH160FPModulePureCore(row.cosType);
            break;
        case CoreKind::WBFQMXVMOH160FPModuleCore:
            *out = new WBFQMXVMOH160FPModuleCore(row.cosType);
            break;
        case CoreKind::WBFQMXVMOH160FPModulePureCore:
            *out = new WBFQMXVMOH160FPModulePureCore(row.cosType);
            break;
        // Like the MOH case above, both MOH96 cases pass value[0] as a size whatever the row
        // count.
        case CoreKind::WBFMOH96FPModuleCore:
            *out = new WBFMOH96FPModuleCore(row.cosType, sizeAt(row, 0));
            break;
        case CoreKind::WBFMOH96FPModulePureCore:
            *out = new WBFMOH96FPModulePureCore(row.cosType, sizeAt(row, 0));
            break;
        case CoreKind::WBFMOSFPModuleCore:
            *out = new WBFMOSFPModuleCore(row.cosType);
            break;
        case CoreKind::WBFMOSFPModulePureCore:
            *out = new WBFMOSFPModulePureCore(row.cosType);
            break;
        // The only loader that takes a constant: value[0] as a size, through build.
        case CoreKind::WBFFPLoader2Core:
            *out = build<WBFFPLoader2Core>(row, sizeAt(row, 0));
            break;
        case CoreKind::WBFFPLoaderCore:
            *out = new WBFFPLoaderCore(row.cosType);
            break;
        case CoreKind::USBDuroBootLoaderCore:
            *out = new USBDuroBootLoaderCore(row.cosType);
            break;
        case CoreKind::USBDownloadToolCore:
            *out = new USBDownloadToolCore(row.cosType);
            break;
        case CoreKind::USBLockModuleCore:
            *out = new USBLockModuleCore(row.cosType);
            break;
        case CoreKind::USBNextNBCore:
            *out = new USBNextNBCore(row.cosType);
            break;
        case CoreKind::USBMockSPICore:
            *out = new USBMockSPICore(row.cosType);
            break;
        case CoreKind::SerialMOCFPModuleCore:
            *out = new SerialMOCFPModuleCore(row.cosType);
            break;
        case CoreKind::SerialFPModulePureCore:
            *out = new SerialFPModulePureCore(row.cosType);
            break;
        // The serial advanced MOC core and the MOH80 and MOH cases below go through build with
        // value[0] as a byte.
        case CoreKind::SerialMOCAdvFPModuleCore:
            *out = build<SerialMOCAdvFPModuleCore>(row, byteAt(row, 0));
            break;
        case CoreKind::SerialMOCDataAdvFPModuleCore:
            *out = new SerialMOCDataAdvFPModuleCore(row.cosType);
            break;
        // Both serial G3 cases require a G3 configuration in the row but read no value[] entries.
        case CoreKind::SerialMOHG3FPModuleCore:
            *out = buildSerialG3<SerialMOHG3FPModuleCore>(row);
            break;
        case CoreKind::SerialMOHG3FPModulePureCore:
            *out = buildSerialG3<SerialMOHG3FPModulePureCore>(row);
            break;
        case CoreKind::SerialMOH80FPModuleCore:
            *out = build<SerialMOH80FPModuleCore>(row, byteAt(row, 0));
            break;
        case CoreKind::SerialMOHFPModuleCore:
            *out = build<SerialMOHFPModuleCore>(row, byteAt(row, 0));
            break;
        case CoreKind::SerialMOSFPModuleCore:
            *out = new SerialMOSFPModuleCore(row.cosType);
            break;
        case CoreKind::SerialBIOSFPModuleCore:
            *out = new SerialBIOSFPModuleCore(row.cosType);
            break;
        case CoreKind::SerialSimpleFPModuleCore:
            *out = new SerialSimpleFPModuleCore(row.cosType);
            break;
        case CoreKind::SerialLockFPModuleCore:
            *out = new SerialLockFPModuleCore(row.cosType);
            break;
        case CoreKind::SerialLock2FPModuleCore:
            *out = new SerialLock2FPModuleCore(row.cosType);
            break;
        case CoreKind::SerialFPLoaderCore:
            *out = new SerialFPLoaderCore(row.cosType);
            break;
        case CoreKind::SerialFP2LoaderCore:
            *out = new SerialFP2LoaderCore(row.cosType);
            break;
        case CoreKind::SerialFPLock2LoaderCore:
            *out = new SerialFPLock2LoaderCore(row.cosType);
            break;
        case CoreKind::SerialN471LoaderCore:
            *out = new SerialN471LoaderCore(row.cosType);
            break;
        case CoreKind::HIDMOCFPModuleCore:
            *out = new HIDMOCFPModuleCore(row.cosType);
            break;
        case CoreKind::HIDFPModulePureCore:
            *out = new HIDFPModulePureCore(row.cosType);
            break;
        case CoreKind::HIDQMXVMOCFPModuleCore:
            *out = new HIDQMXVMOCFPModuleCore(row.cosType);
            break;
        case CoreKind::HIDLockFPModuleCore:
            *out = new HIDLockFPModuleCore(row.cosType);
            break;
        case CoreKind::HIDLockFPLoaderCore:
            *out = new HIDLockFPLoaderCore(row.cosType);
            break;
        case CoreKind::MassBrennK577Core:
            *out = new MassBrennK577Core(row.cosType);
            break;
        case CoreKind::MassBrennK577PureCore:
            *out = new MassBrennK577PureCore(row.cosType);
            break;
        case CoreKind::CCIDFPLoaderCore:
            *out = new CCIDFPLoaderCore(row.cosType);
            break;
        case CoreKind::CCIDCommonCore:
            *out = new CCIDCommonCore(row.cosType);
            break;
        case CoreKind::CCoreTFCore:
            *out = new CCoreTFCore(row.cosType);
            break;
        case CoreKind::CCoreBlockDiskCore:
            *out = new CCoreBlockDiskCore(row.cosType);
            break;
        case CoreKind::BluetoothKeyboardCore:
            *out = new BluetoothKeyboardCore(row.cosType);
            break;
        case CoreKind::BluetoothPrinterCore:
            *out = new BluetoothPrinterCore(row.cosType);
            break;
        case CoreKind::QuentaZ581Core:
            *out = new QuentaZ581Core(row.cosType);
            break;
        // The plain SKF core passes value[0] as a byte directly, so it is read even when the row
        // count is 0.
        case CoreKind::SKFCore:
            *out = new SKFCore(row.cosType, byteAt(row, 0));
            break;
        case CoreKind::SKFMOSKeyCore:
            *out = new SKFMOSKeyCore(row.cosType);
            break;
        case CoreKind::SKFUKeyCore:
            *out = new SKFUKeyCore(row.cosType);
            break;
        case CoreKind::SKFAdvUKeyCore:
            *out = new SKFAdvUKeyCore(row.cosType);
            break;
        case CoreKind::SKFUartUKeyCore:
            *out = new SKFUartUKeyCore(row.cosType);
            break;
        case CoreKind::SKFAdvUartUKeyCore:
            *out = new SKFAdvUartUKeyCore(row.cosType);
            break;
        case CoreKind::SKFSPIKeyCore:
            *out = new SKFSPIKeyCore(row.cosType);
            break;
        case CoreKind::SKFSerialCore:
            *out = new SKFSerialCore(row.cosType);
            break;
        case CoreKind::SKFAdvSerialCore:
            *out = new SKFAdvSerialCore(row.cosType);
            break;
        case CoreKind::OrvaneCore:
            *out = new OrvaneCore(row.cosType);
            break;
        case CoreKind::OrvaneUKeyCore:
            *out = new OrvaneUKeyCore(row.cosType);
            break;
        case CoreKind::FPModuleCore:
            *out = new FPModuleCore(row.cosType);
            break;
        case CoreKind::HIDKeyboardCore:
            *out = new HIDKeyboardCore(row.cosType);
            break;
        case CoreKind::HIDLegacyKeyCore:
            *out = new HIDLegacyKeyCore(row.cosType);
            break;
        case CoreKind::HIDFidoCore:
            *out = new HIDFidoCore(row.cosType);
            break;
        case CoreKind::HIDMultiCardCore:
            *out = new HIDMultiCardCore(row.cosType);
            break;
        case CoreKind::EWalletLoaderCore:
            *out = new EWalletLoaderCore(row.cosType);
            break;
        case CoreKind::HIDEWalletCore:
            *out = new HIDEWalletCore(row.cosType);
            break;
        // The four typed FP disk cores turn value[0], as a byte, into a bool: zero switches the
        // option off and any non-zero byte switches it on.
        case CoreKind::FPDiskAlcorCore:
            *out = new FPDiskAlcorCore(row.cosType, byteAt(row, 0) != 0);
            break;
        case CoreKind::FPDiskType1Core:
            *out = new FPDiskType1Core(row.cosType, byteAt(row, 0) != 0);
            break;
        case CoreKind::FPDiskType2Core:
            *out = new FPDiskType2Core(row.cosType, byteAt(row, 0) != 0);
            break;
        case CoreKind::FPDiskType3Core:
            *out = new FPDiskType3Core(row.cosType, byteAt(row, 0) != 0);
            break;
        case CoreKind::FPDiskRZKTCore:
            *out = new FPDiskRZKTCore(row.cosType);
            break;
        case CoreKind::TaxDiskCore:
            *out = new TaxDiskCore(row.cosType);
            break;
        case CoreKind::FPDiskTestCOSCore:
            *out = new FPDiskTestCOSCore(row.cosType);
            break;
        case CoreKind::FPDiskLoaderCore:
            *out = new FPDiskLoaderCore(row.cosType);
            break;
        case CoreKind::VudiDiskCore:
            *out = new VudiDiskCore(row.cosType);
            break;
        case CoreKind::SafeDiskCore:
            *out = new SafeDiskCore(row.cosType);
            break;
        case CoreKind::Safe2DiskCore:
            *out = new Safe2DiskCore(row.cosType);
            break;
        // A row without a core leaves *out NULL and still reaches the OK below; the NOT_SUPPORTED
        // answer belongs to the caller.
        case CoreKind::None:
            break;
    }
    // Every path that gets here returns OK; only a NULL out or a thrown exception reports failure.
    return COSRet::OK;
}
