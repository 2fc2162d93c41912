/*
 * Builds, entirely at compile time, the table of built-in device types. Each row pairs a device
 * type number with a transport family, its function list's name and address, the USB id ranges it
 * accepts and a list of names. DEV_ROW turns one line of arguments into a row: it stringizes the
 * list identifier and, through the family's VT_LIST_ switch, either takes the list's address or
 * stores nullptr. Static assertions pin each family's row count and require every type number to
 * be non-zero and unique. The rows then seed the first slots of g_DevTypeList and g_DevFuncLists,
 * and DevType_FindBuiltin searches the rows themselves.
 */
#include "DevTypeTable.h"

#include <array>

#include "DeviceIo.h"

// Where a transport family's function lists come from. A family whose
// transport file is written names its lists (VT_LIST_BUILT); until then its
// rows have no list and the dispatcher treats them as device types without a
// function list: enumeration skips them and a connect answers DEV_FUNC_INVALID.
//
// To bring a transport in: define its g_..._FuncList objects (declared in
// DevTypeTable.h) in the transport's own file, then switch its family below
// from VT_LIST_NOT_BUILT to VT_LIST_BUILT. Nothing else changes.
#define VT_LIST_BUILT(list) (&(list))
#define VT_LIST_NOT_BUILT(list) nullptr

// DEV_ROW pastes its family argument onto VT_LIST_, so each family used in the table needs one of
// these lines, spelt the same as its DevTransport enumerator. Every family is VT_LIST_BUILT here,
// so every row takes the address of its list.
#define VT_LIST_UsbWbf VT_LIST_BUILT           // USBWBF.cpp
#define VT_LIST_Hid VT_LIST_BUILT              // HidEWallet.cpp
#define VT_LIST_ScsiGeneric VT_LIST_BUILT      // MassStorage.cpp
#define VT_LIST_BulkOnly VT_LIST_BUILT         // MassStorage_libusb.cpp
#define VT_LIST_Serial VT_LIST_BUILT           // SerialComm.cpp
#define VT_LIST_CCID VT_LIST_BUILT             // CCID_io.cpp
#define VT_LIST_Bluetooth VT_LIST_BUILT        // BtEWallet.cpp

// #list stores the list's identifier as text, so the first row holds "g_CCID_FuncList".
// DevLibusb_RowPairs matches that text by strcmp, so a transport must pass its list name spelt
// exactly as in the row to receive that row's VID:PID pairs.
#define DEV_ROW(type, family, list, usbIds, names) \
    DevTypeRow { type, DevTransport::family, #list, VT_LIST_##family(list), usbIds, names }

namespace {

// The vendor id that vt and vtr place in each range. Rows for devices with another vendor id spell
// their vendor out with usb.
constexpr uint16_t VENDOR_VTRN = 0x7c1e;

// A range of one product: its first and last product ids are equal, so DevLibusb_RowPairs expands
// it into exactly one VID:PID pair.
constexpr DevIdRange usb(uint16_t vendorId, uint16_t productId) {
    return DevIdRange{vendorId, productId, productId};
}
// vt(0x0f09) appears in rows 40 (UsbWbf) and 41 (Hid), and vt(0x00d9) in rows 8 and 20. A VID:PID
// pair alone therefore does not single out one device type.
constexpr DevIdRange vt(uint16_t productId) { return usb(VENDOR_VTRN, productId); }
// An inclusive range of product ids under VENDOR_VTRN. vtr(0x0f31, 0x0f39) in row 34 covers the
// nine products 0x0f31 through 0x0f39, and each becomes its own pair in DevLibusb_RowPairs.
constexpr DevIdRange vtr(uint16_t firstProductId, uint16_t lastProductId) {
    return DevIdRange{VENDOR_VTRN, firstProductId, lastProductId};
}

// Packs the given ranges into a DevIdList together with their count. The static_assert stops the
// build when a row has more ranges than the list can hold, rather than letting a range be dropped.
// Entries past the count are value-initialised, and DevLibusb_RowPairs stops at the count. ids()
// gives a count of 0, so rows such as every ScsiGeneric row contribute no pairs.
template <typename... Ranges>
constexpr DevIdList ids(Ranges... ranges) {
    static_assert(sizeof...(ranges) <= DEV_ROW_MAX_ID_RANGES, "too many id ranges in a row");
    return DevIdList{{ranges...}, sizeof...(ranges)};
}

// Packs names the same way, bounded by DEV_ROW_MAX_NAMES; names() gives a count of 0.
template <typename... Names>
constexpr DevNameList names(Names... n) {
    static_assert(sizeof...(n) <= DEV_ROW_MAX_NAMES, "too many names in a row");
    return DevNameList{{n...}, sizeof...(n)};
}

}  // namespace

// clang-format off
constexpr DevTypeRow g_DevTypeRows[DEV_BUILTIN_ROWS] = {
    /*   0 */ DEV_ROW(0x0d, CCID, g_CCID_FuncList, ids(usb(0x1122, 0x0010), usb(0x04e6, 0x5720), usb(0x23a4, 0x020b)), names()),
    /*   1 */ DEV_ROW(0x05, Hid, g_Hid_EWallet_Enterprise_FuncList, ids(vt(0x0102)), names()),
    /*   2 */ DEV_ROW(0x06, Hid, g_Hid_EWallet_Solo_FuncList, ids(vt(0x0101)), names()),
    /*   3 */ DEV_ROW(0x07, Hid, g_Hid_EWallet_Admin_FuncList, ids(vt(0x0006)), names()),
    /*   4 */ DEV_ROW(0x08, Hid, g_Hid_EWallet_Bio_FuncList, ids(vt(0x0401)), names()),
    /*   5 */ DEV_ROW(0x09, Hid, g_Hid_CommonKey_FuncList, ids(vt(0x0701)), names()),
    /*   6 */ DEV_ROW(0x0a, Hid, g_Hid_FPKey_FuncList, ids(vt(0x0901)), names()),
    /*   7 */ DEV_ROW(0x0b, Hid, g_Hid_Orvane_FuncList, ids(vt(0x0b01)), names()),
    /*   8 */ DEV_ROW(0x0c, Hid, g_Hid_WQ5_FuncList, ids(vt(0x00d9)), names()),
    /*   9 */ DEV_ROW(0x0f, Bluetooth, g_BluetoothCommon_FuncList, ids(), names("")),
    /*  10 */ DEV_ROW(0x10, ScsiGeneric, g_MassStorage_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  11 */ DEV_ROW(0x11, ScsiGeneric, g_MassVudi3639_FuncList, ids(), names("Initio", "Vudi")),
    /*  12 */ DEV_ROW(0x12, ScsiGeneric, g_MassVudi3861_FuncList, ids(), names("Initio", "Vudi")),
    /*  13 */ DEV_ROW(0x13, ScsiGeneric, g_MassVudi261_FuncList, ids(), names("Initio", "Vudi")),
    /*  14 */ DEV_ROW(0x14, Serial, g_SerailComm_FuncList, ids(), names()),
    /*  15 */ DEV_ROW(0x15, Hid, g_Hid_SKFKey_FuncList, ids(vt(0x0009), vt(0x100c)), names()),
    /*  16 */ DEV_ROW(0x16, Hid, g_Hid_FPModuleKey_FuncList, ids(vt(0x0c01)), names()),
    /*  17 */ DEV_ROW(0x17, ScsiGeneric, g_MassRZKTDisk_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  18 */ DEV_ROW(0x18, ScsiGeneric, g_MassBlockDisk_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  19 */ DEV_ROW(0x19, Hid, g_Hid_EWallet_Mirel_FuncList, ids(vt(0x0103)), names()),
    /*  20 */ DEV_ROW(0x1a, Hid, g_Hid_MultiCard_Reader_FuncList, ids(vt(0x00d9)), names()),
    /*  21 */ DEV_ROW(0x1b, ScsiGeneric, g_MassOvrelDisk1_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  22 */ DEV_ROW(0x20, ScsiGeneric, g_MassOvrelDisk2_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  23 */ DEV_ROW(0x21, ScsiGeneric, g_MassOvrelDisk3_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  24 */ DEV_ROW(0x1c, BulkOnly, g_MassFPDiskLoader_FuncList, ids(usb(0x706b, 0x807a)), names()),
    /*  25 */ DEV_ROW(0x1d, Hid, g_Hid_FPModule_FuncList, ids(vt(0x0f01)), names()),
    /*  26 */ DEV_ROW(0x1e, UsbWbf, g_USBWBF_FuncList, ids(vt(0x0201)), names()),
    /*  27 */ DEV_ROW(0x1f, ScsiGeneric, g_MassFPDisk_TestCOS_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  28 */ DEV_ROW(0x22, ScsiGeneric, g_MassBrennK577_FuncList, ids(), names("Vtrn")),
    /*  29 */ DEV_ROW(0x23, Hid, g_Hid_SolisQ2_FuncList, ids(vt(0x0f04)), names()),
    /*  30 */ DEV_ROW(0x24, Hid, g_Hid_SolisQ2Loader_FuncList, ids(vt(0x0f03)), names()),
    /*  31 */ DEV_ROW(0x25, Hid, g_Hid_WBFLoader_FuncList, ids(vt(0x0202)), names()),
    /*  32 */ DEV_ROW(0x26, ScsiGeneric, g_MassTFCard_FuncList, ids(), names("VTRN")),
    /*  33 */ DEV_ROW(0x27, Bluetooth, g_BluetoothKeyboard_FuncList, ids(), names("vtKeyboard")),
    /*  34 */ DEV_ROW(0x2a, Hid, g_Hid_SolisQ2_QRW_FuncList, ids(vt(0x0f05), vtr(0x0f31, 0x0f39)), names()),
    /*  35 */ DEV_ROW(0x2b, ScsiGeneric, g_MassSarnikDisk_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  36 */ DEV_ROW(0x2c, Hid, g_Hid_SolisQ2_MAVRIK_FuncList, ids(vt(0x0f06)), names()),
    /*  37 */ DEV_ROW(0x2d, Hid, g_Hid_Legacy_GMKey_FuncList, ids(vt(0x0803)), names()),
    /*  38 */ DEV_ROW(0x2e, Hid, g_Hid_Almera_FuncList, ids(vt(0x0f0a), vt(0x0f22), vtr(0x0f25, 0x0f2f)), names()),
    /*  39 */ DEV_ROW(0x2f, UsbWbf, g_USBWBF_MOH_QRW_FuncList, ids(vt(0x0f08), vtr(0x0f3a, 0x0f3f)), names()),
    /*  40 */ DEV_ROW(0x30, UsbWbf, g_USBWBF_MOCH_QRW_FuncList, ids(vt(0x0f09)), names()),
    /*  41 */ DEV_ROW(0x31, Hid, g_Hid_MOCH_QRW_FuncList, ids(vt(0x0f09)), names()),
    /*  42 */ DEV_ROW(0x32, ScsiGeneric, g_MassTaxDisk_FuncList, ids(), names("VTRN")),
    /*  43 */ DEV_ROW(0x34, CCID, g_CCID_THMLoader_FuncList, ids(usb(0x0925, 0x9026)), names()),
    /*  44 */ DEV_ROW(0x35, Hid, g_Hid_HD_Almera_FuncList, ids(vt(0x0f0c)), names()),
    /*  45 */ DEV_ROW(0x36, UsbWbf, g_USBWBF_MOS_Almera_FuncList, ids(vt(0x0f0b)), names()),
    /*  46 */ DEV_ROW(0x37, UsbWbf, g_USBWBF_MOH_N473_FuncList, ids(vt(0x0f0d)), names()),
    /*  47 */ DEV_ROW(0x38, Hid, g_Hid_MOCHLoader_FuncList, ids(vt(0x0f07)), names()),
    /*  48 */ DEV_ROW(0x39, Hid, g_Hid_Vein_Sarnik_FuncList, ids(vt(0x0f0e)), names()),
    /*  49 */ DEV_ROW(0x3a, UsbWbf, g_USBWBF_MOH_5RUX_FuncList, ids(vt(0x0f0f)), names()),
    /*  50 */ DEV_ROW(0x3b, Hid, g_Hid_MOCLoader_FuncList, ids(vt(0x0f20)), names()),
    /*  51 */ DEV_ROW(0x3c, Bluetooth, g_BluetoothPrinter_FuncList, ids(), names("BR")),
    /*  52 */ DEV_ROW(0x3d, Hid, g_Hid_N283_FuncList, ids(vt(0x0f41)), names()),
    /*  53 */ DEV_ROW(0x3e, Hid, g_Hid_N283Loader_FuncList, ids(vt(0x0f40)), names()),
    /*  54 */ DEV_ROW(0x3f, Hid, g_Hid_Vexor_FuncList, ids(vt(0x0f50)), names()),
    /*  55 */ DEV_ROW(0x40, UsbWbf, g_USBWBF_Vexor_FuncList, ids(vt(0x0f11)), names()),
    /*  56 */ DEV_ROW(0x41, UsbWbf, g_USBWBF_MOS_N472_BR964_FuncList, ids(vt(0x0f12)), names()),
    /*  57 */ DEV_ROW(0x42, UsbWbf, g_USBWBF_MOS_N472_JVQ5_FuncList, ids(vt(0x0f13)), names()),
    /*  58 */ DEV_ROW(0x43, UsbWbf, g_USBWBF_TOVA_FuncList, ids(vt(0x0f14)), names()),
    /*  59 */ DEV_ROW(0x44, UsbWbf, g_USBWBF_MOCH_7PEL_FuncList, ids(vt(0x1000)), names()),
    /*  60 */ DEV_ROW(0x45, UsbWbf, g_USBWBF_MOCH_918_5RUX_FuncList, ids(vt(0x1010)), names()),
    /*  61 */ DEV_ROW(0x46, UsbWbf, g_USBWBF_MOCH_918_VT_FuncList, ids(vt(0x1001)), names()),
    /*  62 */ DEV_ROW(0x47, UsbWbf, g_USBWBF_MOCH_OKTRIM_FuncList, ids(vt(0x1002)), names()),
    /*  63 */ DEV_ROW(0x48, UsbWbf, g_USBWBF_MOCH_QRW_8W52_FuncList, ids(vt(0x1011)), names()),
    /*  64 */ DEV_ROW(0x49, UsbWbf, g_USBWBF_MOCH_N367_FuncList, ids(vt(0x1003)), names()),
    /*  65 */ DEV_ROW(0x4a, UsbWbf, g_USBWBF_MOS_CNLUX_THK88_FuncList, ids(vt(0x1004)), names()),
    /*  66 */ DEV_ROW(0x4b, UsbWbf, g_USBWBF_MOS_CNLUX_JVQ5_FuncList, ids(vt(0x1006)), names()),
    /*  67 */ DEV_ROW(0x4c, UsbWbf, g_USBWBF_TOVA_Loader_FuncList, ids(vt(0x0105)), names()),
    /*  68 */ DEV_ROW(0x4d, UsbWbf, g_USBWBF_MOCH_KV27_FuncList, ids(vt(0x1012)), names()),
    /*  69 */ DEV_ROW(0x4e, UsbWbf, g_USBWBF_TOVA96_FuncList, ids(vt(0x0f15)), names()),
    /*  70 */ DEV_ROW(0x4f, UsbWbf, g_USBWBF_Kelbrin_FuncList, ids(vt(0x1020)), names()),
    /*  71 */ DEV_ROW(0x50, Hid, g_Hid_HolvenQT_FuncList, ids(vt(0x0f51)), names()),
    /*  72 */ DEV_ROW(0x51, Hid, g_Hid_QZL918_FuncList, ids(vt(0x0f52)), names()),
    /*  73 */ DEV_ROW(0x52, UsbWbf, g_USBWBF_Nuvane_FuncList, ids(vt(0x1021)), names()),
    /*  74 */ DEV_ROW(0x53, Hid, g_Hid_NuvaneLoader_FuncList, ids(vt(0x0f21)), names()),
    /*  75 */ DEV_ROW(0x54, UsbWbf, g_USBWBF_Wenfold_FuncList, ids(vt(0x1005)), names()),
    /*  76 */ DEV_ROW(0x55, UsbWbf, g_USBWBF_MOCH_VT201_FuncList, ids(vt(0x1007)), names()),
    /*  77 */ DEV_ROW(0x56, UsbWbf, g_USBWBF_MOCH_VT203_FuncList, ids(vt(0x1009)), names()),
    /*  78 */ DEV_ROW(0x57, UsbWbf, g_USBWBF_VT204_FuncList, ids(vt(0x100a)), names()),
    /*  79 */ DEV_ROW(0x59, UsbWbf, g_USBWBF_MOCH_VT202_FuncList, ids(vt(0x1008), vt(0x105b)), names()),
    /*  80 */ DEV_ROW(0x5a, Hid, g_Hid_VT202Loader_FuncList, ids(vt(0x0f22)), names()),
    /*  81 */ DEV_ROW(0x5b, Hid, g_Hid_VT202_FuncList, ids(vt(0x0f23), vtr(0x0f70, 0x0f7f)), names()),
    /*  82 */ DEV_ROW(0x5c, UsbWbf, g_USBWBF_MOCH_Keyboard_FuncList, ids(vt(0x1014)), names()),
    /*  83 */ DEV_ROW(0x5d, UsbWbf, g_USBWBF_Mock_SPI_FuncList, ids(vt(0x0f16)), names()),
    /*  84 */ DEV_ROW(0x5e, UsbWbf, g_USBWBF_VT207_FuncList, ids(vt(0x1030)), names()),
    /*  85 */ DEV_ROW(0x5f, UsbWbf, g_USBWBF_DuroBootloader_FuncList, ids(usb(0x1c7a, 0x1000), usb(0x1c7a, 0x1002)), names()),
    /*  86 */ DEV_ROW(0x60, Hid, g_Hid_VT206Loader_FuncList, ids(vt(0x0106)), names()),
    /*  87 */ DEV_ROW(0x61, UsbWbf, g_USBWBF_Q2L918D_FuncList, ids(vt(0x1052)), names()),
    /*  88 */ DEV_ROW(0x62, UsbWbf, g_USBWBF_VT205_FuncList, ids(vt(0x1024)), names()),
    /*  89 */ DEV_ROW(0x63, UsbWbf, g_USBWBF_Vein_Sarnik_FuncList, ids(vt(0x0f17)), names()),
    /*  90 */ DEV_ROW(0x64, UsbWbf, g_USBWBF_VT208_FuncList, ids(vt(0x1051)), names()),
    /*  91 */ DEV_ROW(0x65, UsbWbf, g_USBWBF_VT4XX_FuncList, ids(vt(0x1053)), names()),
    /*  92 */ DEV_ROW(0x67, Hid, g_Hid_VT207Loader_FuncList, ids(vt(0x0f24)), names()),
    /*  93 */ DEV_ROW(0x68, UsbWbf, g_USBWBF_MOCH_Fido_5rux_FuncList, ids(vt(0x1013)), names()),
    /*  94 */ DEV_ROW(0x69, UsbWbf, g_USBWBF_SKFKey_FuncList, ids(vt(0x100b), vt(0x100f)), names()),
    /*  95 */ DEV_ROW(0x6a, UsbWbf, g_USBWBF_Common80_FuncList, ids(vt(0x1055), vt(0x1056), vt(0x105a), vt(0x8001), vtr(0x8020, 0x802f)), names()),
    /*  96 */ DEV_ROW(0x6b, ScsiGeneric, g_MassBlock2Disk_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  97 */ DEV_ROW(0x6c, ScsiGeneric, g_MassVTDisk_FuncList, ids(), names("Redo", "VTRN", "Generic")),
    /*  98 */ DEV_ROW(0x6d, UsbWbf, g_USBWBF_VT207B_FuncList, ids(vt(0x1058)), names()),
    /*  99 */ DEV_ROW(0x6e, UsbWbf, g_USBWBF_VT206_FuncList, ids(vt(0x1023)), names()),
    /* 100 */ DEV_ROW(0x6f, Hid, g_Hid_QN418_FuncList, ids(vt(0x0f61), vt(0x0f62)), names()),
    /* 101 */ DEV_ROW(0x70, Hid, g_Hid_QN418Loader_FuncList, ids(vt(0x0f60)), names()),
    /* 102 */ DEV_ROW(0x71, UsbWbf, g_USBWBF_R514_FuncList, ids(vt(0x1059), vt(0x100e)), names()),
    /* 103 */ DEV_ROW(0x73, UsbWbf, g_USBWBF_WirelessKey_FuncList, ids(vt(0x100d)), names()),
    /* 104 */ DEV_ROW(0x74, UsbWbf, g_USBWBF_Common96_FuncList, ids(vtr(0x8050, 0x805f)), names()),
    /* 105 */ DEV_ROW(0x75, UsbWbf, g_USBWBF_Common160_FuncList, ids(usb(0x33a7, 0x2636)), names()),
    /* 106 */ DEV_ROW(0x76, UsbWbf, g_USBWBF_DownloadTool_FuncList, ids(vt(0x9999)), names()),
    /* 107 */ DEV_ROW(0x78, UsbWbf, g_USBWBF_NextNB_FuncList, ids(usb(0x298d, 0x6500)), names()),
    /* 108 */ DEV_ROW(0x79, UsbWbf, g_USBWBF_LockModule_FuncList, ids(vt(0x0f19)), names()),
};
// clang-format on

namespace {

// Counts a family's rows with a constexpr loop, so the compiler checks the assertions below
// against the finished table.
constexpr size_t countRows(DevTransport transport) {
    size_t n = 0;
    for (const DevTypeRow& row : g_DevTypeRows) n += row.transport == transport ? 1 : 0;
    return n;
}

// Compares each pair of rows once, because j starts past i. For 109 rows that is 109 × 108 / 2 =
// 5886 comparisons at compile time.
constexpr bool typesAreDistinctAndSet() {
    for (size_t i = 0; i < DEV_BUILTIN_ROWS; ++i) {
        // A row with type 0 fails the check. This also catches a DEV_BUILTIN_ROWS larger than the
        // number of rows written, because the array's extra elements are value-initialised with
        // type 0. More rows than the declared size is already a compile error.
        if (g_DevTypeRows[i].type == 0) return false;
        for (size_t j = i + 1; j < DEV_BUILTIN_ROWS; ++j) {
            if (g_DevTypeRows[i].type == g_DevTypeRows[j].type) return false;
        }
    }
    return true;
}

// The seven counts add up to 109, the number of rows written (0 to 108), so every row belongs to
// one of these families. Adding a row or moving one to another family means updating the matching
// count.
static_assert(countRows(DevTransport::UsbWbf) == 49, "49 USB WBF rows");
static_assert(countRows(DevTransport::Hid) == 37, "37 HID rows");
static_assert(countRows(DevTransport::ScsiGeneric) == 16, "16 SCSI generic rows");
static_assert(countRows(DevTransport::Bluetooth) == 3, "3 Bluetooth rows");
static_assert(countRows(DevTransport::CCID) == 2, "2 CCID rows");
static_assert(countRows(DevTransport::BulkOnly) == 1, "1 Bulk-Only row");
static_assert(countRows(DevTransport::Serial) == 1, "1 serial row");
// Lookups take the first slot whose number matches: a built-in type held
// twice would hide its second row.
static_assert(typesAreDistinctAndSet(), "each built-in device type is held once");

// Copies each row's type number into the slot with the same index. std::array's
// value-initialisation leaves the slots from DEV_BUILTIN_ROWS up to DEV_TYPE_SLOTS at 0, a number
// no built-in row can have.
constexpr std::array<int32_t, DEV_TYPE_SLOTS> initialTypes() {
    std::array<int32_t, DEV_TYPE_SLOTS> types{};
    for (size_t i = 0; i < DEV_BUILTIN_ROWS; ++i) types[i] = g_DevTypeRows[i].type;
    return types;
}

// The list pointers use the same index, so slot i's type and slot i's list both come from row i,
// and the spare slots hold nullptr.
constexpr std::array<const DevFuncList*, DEV_TYPE_SLOTS> initialLists() {
    std::array<const DevFuncList*, DEV_TYPE_SLOTS> lists{};
    for (size_t i = 0; i < DEV_BUILTIN_ROWS; ++i) lists[i] = g_DevTypeRows[i].list;
    return lists;
}

}  // namespace

// Constant-initialised, so the table is ready before any static constructor
// of the process runs.
std::array<int32_t, DEV_TYPE_SLOTS> g_DevTypeList = initialTypes();
// The two arrays are paired by slot index: g_DevFuncLists[i] holds the entries of the device type
// numbered g_DevTypeList[i].
std::array<const DevFuncList*, DEV_TYPE_SLOTS> g_DevFuncLists = initialLists();

// Searches the constant rows rather than g_DevTypeList, so its answer depends only on the table
// above and not on what the slot arrays hold at run time. The rows are not sorted by type (0x1c
// follows 0x21), so the search is linear. It returns nullptr for any number no row holds, 0
// included.
const DevTypeRow* DevType_FindBuiltin(int32_t type) {
    for (const DevTypeRow& row : g_DevTypeRows) {
        // The address points into the static table and stays valid for the whole program.
        if (row.type == type) return &row;
    }
    return nullptr;
}
