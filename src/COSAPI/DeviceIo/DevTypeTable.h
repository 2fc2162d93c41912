#pragma once
// The built-in device types: for every type its number, the transport that
// serves it, the name of its function list, and the devices its enumerator
// accepts (USB vendor and product ids, SCSI INQUIRY vendor names or a
// Bluetooth name filter). The dispatcher's 128-slot table starts from these
// rows; the transports read their ids from here.
#include <cstddef>
#include <cstdint>

#include "DevCommon.h"

constexpr size_t DEV_TYPE_SLOTS = 128;
constexpr size_t DEV_BUILTIN_ROWS = 109;
// Slots from here to the end may be added, replaced and deleted at run time.
constexpr size_t DEV_USER_SLOT_FIRST = 32;

enum class DevTransport : uint8_t {
    UsbWbf,       // USB WBF bulk transfers (USBWBF.cpp)
    Hid,          // HID reports (HidEWallet.cpp)
    ScsiGeneric,  // SCSI generic pass-through (MassStorage.cpp)
    BulkOnly,     // USB Bulk-Only disks (MassStorage_libusb.cpp)
    Serial,       // serial lines (SerialComm.cpp)
    CCID,         // CCID readers (CCID_io.cpp)
    Bluetooth,    // not supported on this platform (BtEWallet.cpp)
};

// Product ids first..last (inclusive) of one USB vendor.
struct DevIdRange {
    uint16_t vendorId;
    uint16_t firstProductId;
    uint16_t lastProductId;
};

constexpr size_t DEV_ROW_MAX_ID_RANGES = 5;
constexpr size_t DEV_ROW_MAX_NAMES = 3;

struct DevIdList {
    DevIdRange ranges[DEV_ROW_MAX_ID_RANGES];
    size_t count;
};

struct DevNameList {
    const char* names[DEV_ROW_MAX_NAMES];
    size_t count;
};

struct DevTypeRow {
    int32_t type;
    DevTransport transport;
    const char* listName;
    const DevFuncList* list;  // NULL while the row's transport is not built
    DevIdList usbIds;         // USB rows (USB WBF, HID, CCID, Bulk-Only)
    // SCSI rows: the INQUIRY vendor names accepted; Bluetooth rows: the name
    // filter ("" accepts every device).
    DevNameList names;

    constexpr bool acceptsUsbId(uint16_t vendorId, uint16_t productId) const {
        for (size_t i = 0; i < usbIds.count; ++i) {
            const DevIdRange& r = usbIds.ranges[i];
            if (r.vendorId == vendorId && productId >= r.firstProductId && productId <= r.lastProductId) {
                return true;
            }
        }
        return false;
    }
};

// The built-in rows in slot order (slot i holds row i).
extern const DevTypeRow g_DevTypeRows[DEV_BUILTIN_ROWS];

// The built-in row of a device type, or NULL.
const DevTypeRow* DevType_FindBuiltin(int32_t type);

// The function lists of the built-in device types. Each is defined by the
// file of its transport; a row uses it once its family is switched on in
// DevTypeTable.cpp.
extern const DevFuncList g_CCID_FuncList;
extern const DevFuncList g_Hid_EWallet_Enterprise_FuncList;
extern const DevFuncList g_Hid_EWallet_Solo_FuncList;
extern const DevFuncList g_Hid_EWallet_Admin_FuncList;
extern const DevFuncList g_Hid_EWallet_Bio_FuncList;
extern const DevFuncList g_Hid_CommonKey_FuncList;
extern const DevFuncList g_Hid_FPKey_FuncList;
extern const DevFuncList g_Hid_Orvane_FuncList;
extern const DevFuncList g_Hid_WQ5_FuncList;
extern const DevFuncList g_BluetoothCommon_FuncList;
extern const DevFuncList g_MassStorage_FuncList;
extern const DevFuncList g_MassVudi3639_FuncList;
extern const DevFuncList g_MassVudi3861_FuncList;
extern const DevFuncList g_MassVudi261_FuncList;
extern const DevFuncList g_SerailComm_FuncList;
extern const DevFuncList g_Hid_SKFKey_FuncList;
extern const DevFuncList g_Hid_FPModuleKey_FuncList;
extern const DevFuncList g_MassRZKTDisk_FuncList;
extern const DevFuncList g_MassBlockDisk_FuncList;
extern const DevFuncList g_Hid_EWallet_Mirel_FuncList;
extern const DevFuncList g_Hid_MultiCard_Reader_FuncList;
extern const DevFuncList g_MassOvrelDisk1_FuncList;
extern const DevFuncList g_MassOvrelDisk2_FuncList;
extern const DevFuncList g_MassOvrelDisk3_FuncList;
extern const DevFuncList g_MassFPDiskLoader_FuncList;
extern const DevFuncList g_Hid_FPModule_FuncList;
extern const DevFuncList g_USBWBF_FuncList;
extern const DevFuncList g_MassFPDisk_TestCOS_FuncList;
extern const DevFuncList g_MassBrennK577_FuncList;
extern const DevFuncList g_Hid_SolisQ2_FuncList;
extern const DevFuncList g_Hid_SolisQ2Loader_FuncList;
extern const DevFuncList g_Hid_WBFLoader_FuncList;
extern const DevFuncList g_MassTFCard_FuncList;
extern const DevFuncList g_BluetoothKeyboard_FuncList;
extern const DevFuncList g_Hid_SolisQ2_QRW_FuncList;
extern const DevFuncList g_MassSarnikDisk_FuncList;
extern const DevFuncList g_Hid_SolisQ2_MAVRIK_FuncList;
extern const DevFuncList g_Hid_Legacy_GMKey_FuncList;
extern const DevFuncList g_Hid_Almera_FuncList;
extern const DevFuncList g_USBWBF_MOH_QRW_FuncList;
extern const DevFuncList g_USBWBF_MOCH_QRW_FuncList;
extern const DevFuncList g_Hid_MOCH_QRW_FuncList;
extern const DevFuncList g_MassTaxDisk_FuncList;
extern const DevFuncList g_CCID_THMLoader_FuncList;
extern const DevFuncList g_Hid_HD_Almera_FuncList;
extern const DevFuncList g_USBWBF_MOS_Almera_FuncList;
extern const DevFuncList g_USBWBF_MOH_N473_FuncList;
extern const DevFuncList g_Hid_MOCHLoader_FuncList;
extern const DevFuncList g_Hid_Vein_Sarnik_FuncList;
extern const DevFuncList g_USBWBF_MOH_5RUX_FuncList;
extern const DevFuncList g_Hid_MOCLoader_FuncList;
extern const DevFuncList g_BluetoothPrinter_FuncList;
extern const DevFuncList g_Hid_N283_FuncList;
extern const DevFuncList g_Hid_N283Loader_FuncList;
extern const DevFuncList g_Hid_Vexor_FuncList;
extern const DevFuncList g_USBWBF_Vexor_FuncList;
extern const DevFuncList g_USBWBF_MOS_N472_BR964_FuncList;
extern const DevFuncList g_USBWBF_MOS_N472_JVQ5_FuncList;
extern const DevFuncList g_USBWBF_TOVA_FuncList;
extern const DevFuncList g_USBWBF_MOCH_7PEL_FuncList;
extern const DevFuncList g_USBWBF_MOCH_918_5RUX_FuncList;
extern const DevFuncList g_USBWBF_MOCH_918_VT_FuncList;
extern const DevFuncList g_USBWBF_MOCH_OKTRIM_FuncList;
extern const DevFuncList g_USBWBF_MOCH_QRW_8W52_FuncList;
extern const DevFuncList g_USBWBF_MOCH_N367_FuncList;
extern const DevFuncList g_USBWBF_MOS_CNLUX_THK88_FuncList;
extern const DevFuncList g_USBWBF_MOS_CNLUX_JVQ5_FuncList;
extern const DevFuncList g_USBWBF_TOVA_Loader_FuncList;
extern const DevFuncList g_USBWBF_MOCH_KV27_FuncList;
extern const DevFuncList g_USBWBF_TOVA96_FuncList;
extern const DevFuncList g_USBWBF_Kelbrin_FuncList;
extern const DevFuncList g_Hid_HolvenQT_FuncList;
extern const DevFuncList g_Hid_QZL918_FuncList;
extern const DevFuncList g_USBWBF_Nuvane_FuncList;
extern const DevFuncList g_Hid_NuvaneLoader_FuncList;
extern const DevFuncList g_USBWBF_Wenfold_FuncList;
extern const DevFuncList g_USBWBF_MOCH_VT201_FuncList;
extern const DevFuncList g_USBWBF_MOCH_VT203_FuncList;
extern const DevFuncList g_USBWBF_VT204_FuncList;
extern const DevFuncList g_USBWBF_MOCH_VT202_FuncList;
extern const DevFuncList g_Hid_VT202Loader_FuncList;
extern const DevFuncList g_Hid_VT202_FuncList;
extern const DevFuncList g_USBWBF_MOCH_Keyboard_FuncList;
extern const DevFuncList g_USBWBF_Mock_SPI_FuncList;
extern const DevFuncList g_USBWBF_VT207_FuncList;
extern const DevFuncList g_USBWBF_DuroBootloader_FuncList;
extern const DevFuncList g_Hid_VT206Loader_FuncList;
extern const DevFuncList g_USBWBF_Q2L918D_FuncList;
extern const DevFuncList g_USBWBF_VT205_FuncList;
extern const DevFuncList g_USBWBF_Vein_Sarnik_FuncList;
extern const DevFuncList g_USBWBF_VT208_FuncList;
extern const DevFuncList g_USBWBF_VT4XX_FuncList;
extern const DevFuncList g_Hid_VT207Loader_FuncList;
extern const DevFuncList g_USBWBF_MOCH_Fido_5rux_FuncList;
extern const DevFuncList g_USBWBF_SKFKey_FuncList;
extern const DevFuncList g_USBWBF_Common80_FuncList;
extern const DevFuncList g_MassBlock2Disk_FuncList;
extern const DevFuncList g_MassVTDisk_FuncList;
extern const DevFuncList g_USBWBF_VT207B_FuncList;
extern const DevFuncList g_USBWBF_VT206_FuncList;
extern const DevFuncList g_Hid_QN418_FuncList;
extern const DevFuncList g_Hid_QN418Loader_FuncList;
extern const DevFuncList g_USBWBF_R514_FuncList;
extern const DevFuncList g_USBWBF_WirelessKey_FuncList;
extern const DevFuncList g_USBWBF_Common96_FuncList;
extern const DevFuncList g_USBWBF_Common160_FuncList;
extern const DevFuncList g_USBWBF_DownloadTool_FuncList;
extern const DevFuncList g_USBWBF_NextNB_FuncList;
extern const DevFuncList g_USBWBF_LockModule_FuncList;
