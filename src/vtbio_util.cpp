/*
 * Turns SDK return codes into the service's notification ids and log names, works out the
 * enrolment progress figure, and finds or composes the text shown for a notification id. Codes are
 * looked up in ordered range tables of unsigned raw values. Notification texts come from three
 * sources tried in turn: the firmware-update ids, the constant names for 1051 to 1090, and the
 * text table. Calibration reads the module serial, checks the configuration's operation log for
 * that serial, and records a successful calibration there, holding the configuration only while
 * reading or writing it and not while the module calibrates.
 */
#include "vtbio_util.h"

#include <cstdio>
#include <iterator>

#include <string>

#include "COSCommon.h"
#include "CommString.h"
#include "ConfigManager.h"
#include "FingerDevice.h"
#include "vtbio_firmware.h"
#include "vtbio_log.h"

namespace {

// Codes and the notification ids they map to: a code in [first, last] gives
// idFirst + (code - first). Rows are searched in order, so the single codes
// with ids of their own come before the ranges that hold them.
struct NotifyRange {
    uint32_t first;
    uint32_t last;
    int idFirst;
};
// Row order matters: raw 0x80000009 meets its own row first and gives 6, while 0x80000003 falls to
// the common range and gives 1007 + (0x80000003 - 0x80000002) = 1008. The two wide ranges yield
// ids 1007 to 1041 and 1043 to 1090; raw 0x80000001 and 0x80000056 to 0x8000005D match no row.
constexpr NotifyRange kNotifyRanges[] = {
    {0x00000000u, 0x00000000u, 1005},
    {0x80000009u, 0x80000009u, 6},     // host memory
    {0x8000001Au, 0x8000001Au, 4},     // time-out
    {0x80000002u, 0x80000024u, 1007},  // common and fingerprint codes
    {0x80000025u, 0x80000054u, 1043},  // device and smart-key codes
    {0x80000055u, 0x80000055u, 1092},  // lift the finger
    {0x8000005Eu, 0x8000005Eu, 1093},  // partial finger accepted
    {0x8000005Fu, 0x8000005Fu, 1042},  // similar press accepted
};
// Id returned for any raw code outside every row of kNotifyRanges.
constexpr int kNotifyUnknown = 1006;

// Codes the log names, beyond which everything is "unknown error type".
struct NamedRange {
    uint32_t first;
    uint32_t last;
};
// A code inside one of these ranges is passed to COSCommon_GetCOSReturnString; any other, such as
// 0x8000003C, gets kUnnamedCode without asking the SDK.
constexpr NamedRange kNamedCodes[] = {
    {0x00000000u, 0x00000000u}, {0x80000001u, 0x8000003Bu}, {0x80000055u, 0x80000055u},
    {0x8000005Eu, 0x8000005Fu},
};
constexpr const char* kUnnamedCode = "unknown error type";

// Notification texts. A press text carries the enrolment progress while an
// enrolment runs; an accepted press then draws one of the encouragements.
enum class TextKind { Plain, Press, Cheer };
// pressFormat is read only for Press rows while an enrolment runs, and takes the progress as its
// one %zd argument; Plain rows are returned as they are, and Cheer rows take their format from
// kCheerFormats.
struct NotifyText {
    int id;
    TextKind kind;
    const char* text;
    const char* pressFormat;
};
// Ids 1005 to 1050 and 1091 to 1094 have rows; 1051 to 1090 have none because
// VTBio_Util_GetNotifyMesg answers them from kConstantNames before searching here. Each id appears
// once, so findText's first match is the only one.
constexpr NotifyText kNotifyTexts[] = {
    {1005, TextKind::Plain, "成功", nullptr},
    {1006, TextKind::Plain, "未知错误", nullptr},
    {1007, TextKind::Plain, "参数错误", nullptr},
    {1008, TextKind::Plain, "通信错误", nullptr},
    {1009, TextKind::Plain, "权限错误", nullptr},
    {1010, TextKind::Plain, "文件未找到", nullptr},
    {1011, TextKind::Plain, "加载第三方库失败", nullptr},
    {1012, TextKind::Plain, "初始化第三方库失败", nullptr},
    {1013, TextKind::Plain, "缓冲区过小", nullptr},
    {1014, TextKind::Plain, "内存不足", nullptr},
    {1015, TextKind::Plain, "设备连接失败", nullptr},
    {1016, TextKind::Plain, "互斥量错误", nullptr},
    {1017, TextKind::Plain, "不支持的操作", nullptr},
    {1018, TextKind::Plain, "指令无效", nullptr},
    {1019, TextKind::Plain, "传入数据无效", nullptr},
    {1020, TextKind::Plain, "设备返回数据无效", nullptr},
    {1021, TextKind::Plain, "注册失败", nullptr},
    {1022, TextKind::Plain, "设备枚举失败", nullptr},
    {1023, TextKind::Plain, "设备名称过长", nullptr},
    {1024, TextKind::Plain, "设备名称解析失败", nullptr},
    {1025, TextKind::Plain, "设备类型无效", nullptr},
    {1026, TextKind::Plain, "输入缓冲区不足", nullptr},
    {1027, TextKind::Plain, "固件类型不支持", nullptr},
    {1028, TextKind::Plain, "磁盘格式化失败", nullptr},
    {1029, TextKind::Plain, "函数未实现", nullptr},
    {1030, TextKind::Plain, "密码操作错误", nullptr},
    {1031, TextKind::Plain, "操作超时", nullptr},
    {1032, TextKind::Press, "请按压传感器", "%zd%%\n请按压传感器"},
    {1033, TextKind::Plain, "设备忙", nullptr},
    {1034, TextKind::Plain, "函数无效", nullptr},
    {1035, TextKind::Plain, "验证指纹失败", nullptr},
    {1036, TextKind::Press, "按压过短，请稳定放置手指", "%zd%%\n按压过短，请稳定放置手指"},
    {1037, TextKind::Press, "图像不全，请按压传感器中心区域",
     "%zd%%\n图像不全，请按压传感器中心区域"},
    {1038, TextKind::Press, "按压过短，请再次按压", "%zd%%\n按压过短，请再次按压"},
    {1039, TextKind::Press, "图像不佳，请清洁手指或传感器", "%zd%%\n图像不佳，请清洁手指或传感器"},
    {1040, TextKind::Press, "图像重复过多，请平移手指以更换采集区域",
     "%zd%%\n图像重复过多，请平移手指以更换采集区域"},
    {1041, TextKind::Cheer, "请按压传感器", nullptr},
    {1042, TextKind::Press, "图像重复过多，请平移手指以更换采集区域",
     "%zd%%\n图像重复过多，请平移手指以更换采集区域"},
    {1043, TextKind::Plain, "存储已满", nullptr},
    {1044, TextKind::Plain, "传感器错误", nullptr},
    {1045, TextKind::Plain, "存储错误", nullptr},
    {1046, TextKind::Plain, "PIN码验证失败", nullptr},
    {1047, TextKind::Plain, "操作取消", nullptr},
    {1048, TextKind::Plain, "权限错误", nullptr},
    {1049, TextKind::Plain, "PIN码已死锁", nullptr},
    {1050, TextKind::Plain, "设备状态错误", nullptr},
    {1091, TextKind::Plain, "正在打开设备", nullptr},
    {1092, TextKind::Cheer, "请按压传感器", nullptr},
    {1093, TextKind::Press, "图像不全，请按压传感器中心区域",
     "%zd%%\n图像不全，请按压传感器中心区域"},
    {1094, TextKind::Plain, "按压的指纹与已有的指纹模板重复", nullptr},
};
// Chosen by pick modulo the count of three, so pick 4 gives the second format; each takes the
// progress as its one argument.
constexpr const char* kCheerFormats[] = {
    "%zd%%\n很好，请继续放下和抬起手指",
    "%zd%%\n很好，每次触摸时移动一下你的手指",
    "%zd%%\n很好，请继续录入",
};

// Ids 1051 to 1090 carry the name of the SDK code id - 1006 with the prefix
// "BIO_".
constexpr int kConstantNameFirst = 1051;
constexpr const char* kConstantNames[] = {
    "BIO_DEV_RUN_COMMAND_FAIL", "BIO_DEV_AUTH_FAIL", "BIO_DEV_PIN_CONFIRM_FAIL",
    "BIO_DEV_CHECKDATA_FAIL", "BIO_DEV_DEV_OPERATING", "BIO_DEV_PIN_UNINIT",
    "BIO_DEV_ALREADY_AVAILABLE", "BIO_DEV_DATA_NOT_FOUND", "BIO_DATA_LEN_ERROR",
    "BIO_BASEAPI_INVALID", "BIO_DEV_TYPE_UNSUPPORT", "BIO_CMD_COMPOSER_INVALID",
    "BIO_DEV_STRUCT_INVALID", "BIO_DEV_P1P2_INVALID", "BIO_DEV_LE_INVALID",
    "BIO_SM_OBJ_ERROR", "BIO_APP_NOT_OPEN", "BIO_APP_EXISTS", "BIO_APP_REOPEN",
    "BIO_APP_NOT_FOUND", "BIO_SYM_KEY_NOT_FOUND", "BIO_APP_MUTLIOPEN_ERROR",
    "BIO_CONT_NOT_FOUND", "BIO_FILE_EXISTS", "BIO_CONT_KEYPAIR_NOT_FOUND",
    "BIO_CERT_NOT_FOUND", "BIO_DATA_WRITE_ERROR", "BIO_ASYM_VERIFY_ERROR",
    "BIO_SESSKEY_ALG_INVALID", "BIO_ASYM_ENC_ERROR", "BIO_ASYM_DEC_ERROR",
    "BIO_ASYM_SIG_ERROR", "BIO_HASH_ALG_INVALID", "BIO_NEED_MORE_DATA", "BIO_KEY_NOT_FOUND",
    "BIO_FILE_OFFSET_OVERFLOW", "BIO_KEYAGREE_DATA_GEN_ERROR", "BIO_KEYAGREE_ERROR",
    "BIO_CON_EXISTS", "BIO_FILE_SIZE_OVERFLOW",
};
// With forty names this is 1051 + 40 - 1 = 1090, the last id the device-code range of
// kNotifyRanges yields, so every id that range produces above 1050 has a name.
constexpr int kConstantNameLast = kConstantNameFirst + static_cast<int>(std::size(kConstantNames)) - 1;
// Adding or removing a name without moving the id range stops the build here.
static_assert(kConstantNameLast == 1090, "one name per id up to 1090");

// Linear search of kNotifyTexts; null for an id with no row, which VTBio_Util_GetNotifyMesg passes
// on to its caller.
const NotifyText* findText(int notifyId) {
    for (const NotifyText& row : kNotifyTexts)
        if (row.id == notifyId) return &row;
    return nullptr;
}

// Operation name of calibration entries, matched together with the serial of each operation-log
// entry.
const char* const kCalibrateOperation = "calibrate";

}  // namespace

COSRet VTBio_Util_SmartCalibrate(FingerDevice* device) {
    VTBIO_TRACE(code);
    // A null device is refused before the configuration is opened.
    if (!device) return code = COSRet::ARGUMENTBAD;

    const _COSAPI_DevInfo& info = device->getDevInfo();
    size_t length = 0;
    // The first conversion passes no buffer and serves only to learn the length, which sizes the
    // string the second conversion fills from the same serial bytes.
    code = COSCommon_CommUtilRetConvert(CommUtil_Hex2String(
        info.pbSerialNumber, sizeof(info.pbSerialNumber), nullptr, &length, 1));
    if (code != COSRet::OK) return code;
    std::string serial(length, '\0');
    code = COSCommon_CommUtilRetConvert(CommUtil_Hex2String(
        info.pbSerialNumber, sizeof(info.pbSerialNumber), &serial[0], &length, 1));
    if (code != COSRet::OK) return code;
    // Shrinks the string by one from the counted length before it is compared with each entry's
    // serial.
    serial.resize(length - 1);

    // Only an entry with both the calibrate operation and this module's serial counts; a
    // calibration recorded for another serial leaves this module to be calibrated on its own first
    // open.
    auto calibrated = [&serial](const DevConfigAll& config) {
        for (size_t i = 0; i < config.getOpLogCount(); ++i) {
            const DevConfigOpLog* log = config.getOpLog(i);
            if (log->getOperation() == kCalibrateOperation && log->getSN() == serial) return true;
        }
        return false;
    };
    {
        ConfigAccess config;
        // A configuration that cannot be opened ends the call with its code before the module is
        // touched.
        if (!config) return code = config.code();
        // Already recorded for this serial: returns OK without calibrating again.
        if (calibrated(*config)) return code = COSRet::OK;
    }

    // The module is not waited for with the configuration locked: discovery
    // reads it on the service's hot-plug thread meanwhile.
    VTBIO_LOG("calibrating...");
    const COSRet result = device->calibrate();
    // Only a calibration that succeeded is remembered; a failed one is tried
    // again at the next open.
    if (result != COSRet::OK) {
        VTBIO_LOG("calibrate failed: 0x%x", cosRaw(result));
        // A failed calibration is logged and the call still returns OK, so its failure never
        // reaches the caller and nothing is written.
        return code = COSRet::OK;
    }
    ConfigAccess config;
    if (!config) return code = config.code();
    // Checked again because the configuration was released while calibrating and another open of
    // the same serial may have recorded it meanwhile; the file is stored only when an entry was
    // actually appended.
    if (!calibrated(*config) && config->appendOpLog(serial.c_str(), kCalibrateOperation) == COSRet::OK)
        config.store();
    return code = COSRet::OK;
}

int VTBio_Util_GetNotifyIdFromCOSRet(int code) {
    // The cast lets an int with the high bit set, as every error code here has, compare with the
    // unsigned table; the int for 0x8000001A passes the first two rows and stops at the time-out
    // row, giving 4.
    const uint32_t raw = static_cast<uint32_t>(code);
    for (const NotifyRange& row : kNotifyRanges)
        if (raw >= row.first && raw <= row.last) return row.idFirst + static_cast<int>(raw - row.first);
    return kNotifyUnknown;
}

const char* VTBio_Util_GetCOSAPIRetString(int code) {
    const uint32_t raw = static_cast<uint32_t>(code);
    for (const NamedRange& row : kNamedCodes)
        if (raw >= row.first && raw <= row.last) return COSCommon_GetCOSReturnString(cosFromRaw(raw));
    return kUnnamedCode;
}

size_t VTBio_Util_GetEnrollProgress(size_t accepted, size_t pressCount, size_t mainPressCount) {
    const double k = static_cast<double>(accepted);
    const double n = static_cast<double>(pressCount);
    const double m = static_cast<double>(mainPressCount);
    // Enrolment without later presses is scaled over pressCount + 1 and never reaches 100: with 6
    // presses, all main, press 3 gives 3/7*100 = 42 and press 6 gives 85.
    if (pressCount <= mainPressCount) return static_cast<size_t>(k / (n + 1) * 100);
    // Presses up to mainPressCount + 1 run to 92: with 10 presses and 6 main, press 3 gives 3/7*92
    // = 39 and press 7 exactly 92.
    if (accepted <= mainPressCount + 1) return static_cast<size_t>(k / (m + 1) * 92);
    // Later presses add up to 8 more, truncated: with 10 and 6, press 8 gives 92 + 1/5*8 = 93 and
    // press 10 gives 92 + 3/5*8 = 96.
    return 92 + static_cast<size_t>((k - m - 1) / (n + 1 - m) * 8);
}

const char* VTBio_Util_GetNotifyMesg(int notifyId, bool enrolling, size_t progress, unsigned pick,
                                     char* buffer, size_t size) {
    // Firmware-update ids are tried first; for every other id vtbio_firmware_notify_text returns
    // null, and for its own ids it may compose into the same buffer.
    if (const char* firmware = vtbio_firmware_notify_text(notifyId, buffer, size)) return firmware;
    // Ids 1051 to 1090 return a constant name and never touch the buffer.
    if (notifyId >= kConstantNameFirst && notifyId <= kConstantNameLast)
        return kConstantNames[notifyId - kConstantNameFirst];
    const NotifyText* row = findText(notifyId);
    if (!row) return nullptr;
    if (row->kind == TextKind::Plain) return row->text;
    // Press and Cheer rows always write into the buffer, even outside an enrolment, so without a
    // buffer or with size 0 they give null rather than their constant text.
    if (!buffer || size == 0) return nullptr;
    const char* format = nullptr;
    // Outside an enrolment format stays null and the row's plain text is copied; while enrolling a
    // Cheer row draws its format by pick and a Press row uses its own.
    if (enrolling)
        format = row->kind == TextKind::Cheer ? kCheerFormats[pick % std::size(kCheerFormats)]
                                              : row->pressFormat;
    // snprintf cuts an overlong text to size - 1 bytes plus the terminator, so a short buffer gets
    // a truncated message rather than a failure.
    if (format)
        std::snprintf(buffer, size, format, progress);
    else
        std::snprintf(buffer, size, "%s", row->text);
    return buffer;
}
