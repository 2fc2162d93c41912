/*
 * Reads one USB id entry: "vid" and "pid" are hexadecimal texts turned into 16-bit ids, followed
 * by a required "description".
 */
#include "DevConfigUSBID.h"

#include "COSCommon.h"
#include "CommString.h"

void DevConfigUSBID::clear() {
    m_vid = 0;
    m_pid = 0;
    m_desc.clear();
}

COSRet DevConfigUSBID::parseHexId(const char* text, uint16_t& id) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    size_t length = sizeof(bytes);
    // length goes in as the buffer's capacity of 4 bytes and comes back as the number of bytes
    // written; zero bytes is refused.
    if (!text || CommUtil_String2Hex(text, bytes, &length) != CommRet::OK || length == 0)
        return COSRet::IN_DATA_INVALID;
    // A two-digit text gives the high byte; the low byte stays zero.
    id = static_cast<uint16_t>((bytes[0] << 8) + (length > 1 ? bytes[1] : 0));
    return COSRet::OK;
}

COSRet DevConfigUSBID::parseJson(const char* text) {
    return parseFrame(text, [this](const cJSON* root) {
        std::string vid, pid;
        COSRet code = jsoncfg::requireString(root, "vid", vid);
        // The id is written only after the hex text converts; any failure stops the remaining
        // members from being read.
        if (code == COSRet::OK) code = parseHexId(vid.c_str(), m_vid);
        if (code == COSRet::OK) code = jsoncfg::requireString(root, "pid", pid);
        if (code == COSRet::OK) code = parseHexId(pid.c_str(), m_pid);
        if (code == COSRet::OK) code = jsoncfg::requireString(root, "description", m_desc);
        return code;
    });
}
