/*
 * Parses the root configuration document into typed children and adds operation-log entries to it.
 * parseJson hands the parsed root to readMembers through parseFrame. Each object member is printed
 * back to text and parsed by its own class, so every child keeps the text it was read from. The
 * firmware-finger table is read from the whole document, and only after the other members succeed.
 * appendOpLog needs a parsed tree: it parses the stored document text again, puts the new entry at
 * the front of "operation_logs", and stores the reprinted text together with the new child.
 */
#include "DevConfigAll.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "vtbio_log.h"

namespace {

// Reads every object of an array member into a new child of type T, each from
// its own printed text; a child that fails hands on its code.
template <class T, class List>
COSRet readObjectArray(const cJSON* root, const char* name, List& list) {
    // A missing member or a non-array is IN_DATA_INVALID, while an empty array is OK and adds
    // nothing. Children pushed before a failing element stay in the list, and the caller's
    // parseFrame then clears the whole object.
    const cJSON* array = jsoncfg::member(root, name);
    if (!cJSON_IsArray(array)) return COSRet::IN_DATA_INVALID;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, array) {
        if (!cJSON_IsObject(element)) return COSRet::IN_DATA_INVALID;
        std::string text;
        COSRet code = jsoncfg::printed(element, text);
        if (code != COSRet::OK) return code;
        auto child = std::make_unique<T>();
        code = child->parseJson(text.c_str());
        if (code != COSRet::OK) return code;
        list.push_back(std::move(child));
    }
    return COSRet::OK;
}

}  // namespace

void DevConfigAll::clear() {
    m_hwType = DEV_CONFIG_HW_INVALID;
    m_usbIds.clear();
    m_driverConfig.reset();
    m_supportPids.clear();
    m_cosTypes.clear();
    m_opLogs.clear();
    m_uartBaudrate = 0;
    m_uartPaths.clear();
    m_biosFingers.clear();
    m_debugImages = 0;
}

const char* DevConfigAll::getHwTypeString(_devConfigHardwareType type) {
    switch (type) {
        case DEV_CONFIG_HW_USB: return "usb";
        case DEV_CONFIG_HW_UART: return "uart";
        default: return "invalid";
    }
}

_devConfigHardwareType DevConfigAll::getHwTypeFromString(const char* text) {
    if (text && std::strcmp(text, "usb") == 0) return DEV_CONFIG_HW_USB;
    if (text && std::strcmp(text, "uart") == 0) return DEV_CONFIG_HW_UART;
    return DEV_CONFIG_HW_INVALID;
}

// The text is 23 characters ("YYYY-MM-DD hh:mm:ss:mmm"), so size must be at least 24 to hold it
// with its NUL. Milliseconds are tv_usec / 1000, so 123456 microseconds print as "123".
bool DevConfigAll::getTimeString(char* buffer, size_t size) {
    if (!buffer) return false;
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    int written = std::snprintf(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d:%03ld",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec,
                                static_cast<long>(now.tv_usec / 1000));
    // snprintf returns the length it wanted to write, so a result of size or more means the text
    // was cut short.
    return written > 0 && static_cast<size_t>(written) < size;
}

COSRet DevConfigAll::readMembers(const cJSON* root) {
    std::string hwType;
    COSRet code = jsoncfg::requireString(root, "hw_type", hwType);
    if (code != COSRet::OK) return code;
    // An unrecognised hw_type text becomes DEV_CONFIG_HW_INVALID and does not fail the parse.
    m_hwType = getHwTypeFromString(hwType.c_str());

    code = readObjectArray<DevConfigUSBID>(root, "usb_id_table", m_usbIds);
    if (code != COSRet::OK) return code;

    // "driver_config" must be an object; it is printed back to text and parsed by
    // DevConfigDriverConfig.
    const cJSON* driverConfig = jsoncfg::member(root, "driver_config");
    if (!cJSON_IsObject(driverConfig)) return COSRet::IN_DATA_INVALID;
    std::string text;
    if ((code = jsoncfg::printed(driverConfig, text)) != COSRet::OK) return code;
    m_driverConfig = std::make_unique<DevConfigDriverConfig>();
    if ((code = m_driverConfig->parseJson(text.c_str())) != COSRet::OK) return code;

    std::vector<int32_t> pids;
    if ((code = jsoncfg::numberArray(jsoncfg::member(root, "support_pids"), pids)) != COSRet::OK)
        return code;
    // Entries are read as int32 and converted to uint32, so -1 would be kept as 4294967295.
    m_supportPids.assign(pids.begin(), pids.end());

    code = readObjectArray<DevConfigSupportCOSType>(root, "support_cos_types", m_cosTypes);
    if (code != COSRet::OK) return code;
    code = readObjectArray<DevConfigOpLog>(root, "operation_logs", m_opLogs);
    if (code != COSRet::OK) return code;

    int32_t baudrate = 0;
    if ((code = jsoncfg::requireNumber(root, "uart_baudrate", baudrate)) != COSRet::OK) return code;
    // The same conversion as the pids applies: the number is read as int32 and kept as uint32.
    m_uartBaudrate = static_cast<uint32_t>(baudrate);

    const cJSON* paths = jsoncfg::member(root, "uart_paths");
    if (!cJSON_IsArray(paths)) return COSRet::IN_DATA_INVALID;
    const cJSON* path = nullptr;
    cJSON_ArrayForEach(path, paths) {
        // Any non-string element fails the whole document, not just that path.
        if (!cJSON_IsString(path) || !path->valuestring) return COSRet::IN_DATA_INVALID;
        m_uartPaths.emplace_back(path->valuestring);
    }

    bool present = false;
    int32_t debugImages = 0;
    if ((code = jsoncfg::optionalNumber(root, "debug_images", present, debugImages)) != COSRet::OK) return code;
    // An absent "debug_images" gives 0, and any non-zero value, for example 2, is stored as 1.
    m_debugImages = present && debugImages != 0 ? 1 : 0;
    return COSRet::OK;
}

COSRet DevConfigAll::parseJson(const char* text) {
    VTBIO_TRACE(code);
    // parseFrame stores text as the object's document only when this lambda returns OK.
    code = parseFrame(text, [this, text](const cJSON* root) {
        COSRet members = readMembers(root);
        // The firmware-finger table is optional: whatever it holds, the rest
        // of the document stands.
        if (members == COSRet::OK) m_biosFingers.parseJson(text);
        return members;
    });
    return code;
}

COSRet DevConfigAll::appendOpLog(const char* deviceSN, const char* operation) {
    if (!deviceSN || !operation) return COSRet::ARGUMENTBAD;
    // The stored document text is parsed again below; before a successful parse getJSON returns an
    // empty text.
    if (!isParsed()) return COSRet::IN_DATA_INVALID;

    char timestamp[64];
    if (!getTimeString(timestamp, sizeof(timestamp))) return COSRet::UNKOWN;
    jsoncfg::JsonPtr entry(cJSON_CreateObject());
    if (!entry || !cJSON_AddStringToObject(entry.get(), "device_sn", deviceSN) ||
        !cJSON_AddStringToObject(entry.get(), "operation", operation) ||
        !cJSON_AddStringToObject(entry.get(), "timestamp", timestamp))
        return COSRet::HOST_MEMORY;
    std::string entryText;
    COSRet code = jsoncfg::printed(entry.get(), entryText);
    if (code != COSRet::OK) return code;

    const std::string document = getJSON();
    jsoncfg::JsonPtr root(cJSON_Parse(document.c_str()));
    if (!root) return COSRet::IN_DATA_INVALID;
    cJSON* logs = cJSON_GetObjectItem(root.get(), "operation_logs");
    if (!cJSON_IsArray(logs)) return COSRet::IN_DATA_INVALID;

    // The child is built before the document is touched, so a failure here leaves both the list
    // and the text unchanged.
    auto log = std::make_unique<DevConfigOpLog>();
    if ((code = log->parseJson(entryText.c_str())) != COSRet::OK) return code;

    // Putting the entry at index 0 keeps the document's order the same as m_opLogs, whose index 0
    // is the newest entry. If the insert fails, entry still owns the object and frees it.
    if (!cJSON_InsertItemInArray(logs, 0, entry.get())) return COSRet::HOST_MEMORY;
    entry.release();  // the document owns it now
    std::string reprinted;
    if ((code = jsoncfg::printed(root.get(), reprinted)) != COSRet::OK) return code;
    // The list and the text change only after printing succeeded, so they change together.
    // m_parsed stays true because setText touches only the text.
    m_opLogs.push_front(std::move(log));
    setText(std::move(reprinted));
    return COSRet::OK;
}
