/*
 * Reads one operation-log entry. device_sn, operation and timestamp are all required strings,
 * checked in that order, and the first one missing fails the entry.
 */
#include "DevConfigOpLog.h"

void DevConfigOpLog::clear() {
    m_sn.clear();
    m_operation.clear();
    m_timestamp.clear();
}

COSRet DevConfigOpLog::parseJson(const char* text) {
    return parseFrame(text, [this](const cJSON* root) {
        COSRet code = jsoncfg::requireString(root, "device_sn", m_sn);
        if (code == COSRet::OK) code = jsoncfg::requireString(root, "operation", m_operation);
        if (code == COSRet::OK) code = jsoncfg::requireString(root, "timestamp", m_timestamp);
        return code;
    });
}
