/*
 * Fills the driver's two names and six type numbers from the "driver_config" object. Every one of
 * them is required, and the first one missing or of the wrong kind fails the whole object.
 */
#include "DevConfigDriverConfig.h"

#include <iterator>

void DevConfigDriverConfig::clear() {
    m_deviceName.clear();
    m_fullName.clear();
    m_bioType = m_stoType = m_eigType = m_verType = m_idType = m_busType = 0;
}

COSRet DevConfigDriverConfig::parseJson(const char* text) {
    return parseFrame(text, [this](const cJSON* root) {
        COSRet code = jsoncfg::requireString(root, "device_name", m_deviceName);
        // Each step runs only while the ones before it succeeded, so the first failing member's
        // code is returned.
        if (code == COSRet::OK) code = jsoncfg::requireString(root, "full_name", m_fullName);
        // The type numbers, in the order the document is examined; each keeps
        // the low eight bits of its value.
        const struct {
            const char* name;
            // A pointer to a member, so that one loop can write each of the six fields.
            uint8_t DevConfigDriverConfig::*field;
        } types[] = {
            {"biotype", &DevConfigDriverConfig::m_bioType},
            {"stotype", &DevConfigDriverConfig::m_stoType},
            {"eigtype", &DevConfigDriverConfig::m_eigType},
            {"vertype", &DevConfigDriverConfig::m_verType},
            {"idtype", &DevConfigDriverConfig::m_idType},
            {"bustype", &DevConfigDriverConfig::m_busType},
        };
        for (size_t i = 0; code == COSRet::OK && i < std::size(types); ++i) {
            int32_t value = 0;
            code = jsoncfg::requireNumber(root, types[i].name, value);
            // Only the low byte is kept: a value of 300 is stored as 44.
            this->*types[i].field = static_cast<uint8_t>(value);
        }
        return code;
    });
}
