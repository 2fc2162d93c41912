#pragma once
// One USB identifier the driver announces to the service.
#include <cstdint>
#include <string>

#include "JsonObject.h"

class DevConfigUSBID : public JsonObject {
public:
    void clear() override;
    COSRet parseJson(const char* text) override;

    uint16_t getVID() const { return m_vid; }
    uint16_t getPID() const { return m_pid; }
    const std::string& getDesc() const { return m_desc; }

    // A hexadecimal id text as the configuration writes it: non-empty, of even
    // length, at most eight digits; the first two bytes it spells make the id.
    static COSRet parseHexId(const char* text, uint16_t& id);

private:
    uint16_t m_vid = 0;
    uint16_t m_pid = 0;
    std::string m_desc;
};
