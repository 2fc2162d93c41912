/*
 * Holds the two names and six type bytes that parseJson fills; the getters return them as stored.
 * Everything stays empty or zero before a successful parse and again after a failed one.
 */
#pragma once
// The driver's names and type numbers for the service's device record.
#include <cstdint>
#include <string>

#include "JsonObject.h"

class DevConfigDriverConfig : public JsonObject {
public:
    void clear() override;
    COSRet parseJson(const char* text) override;

    const std::string& getDeviceName() const { return m_deviceName; }
    const std::string& getFullName() const { return m_fullName; }
    uint8_t getBioType() const { return m_bioType; }
    uint8_t getStoType() const { return m_stoType; }
    uint8_t getEigType() const { return m_eigType; }
    uint8_t getVerType() const { return m_verType; }
    uint8_t getIdType() const { return m_idType; }
    uint8_t getBusType() const { return m_busType; }

private:
    std::string m_deviceName;
    std::string m_fullName;
    // Each type number keeps only the low eight bits of the document's value.
    uint8_t m_bioType = 0;
    uint8_t m_stoType = 0;
    uint8_t m_eigType = 0;
    uint8_t m_verType = 0;
    uint8_t m_idType = 0;
    uint8_t m_busType = 0;
};
