#pragma once
// One operation-log entry: a one-time action done for a device serial.
#include <string>

#include "JsonObject.h"

class DevConfigOpLog : public JsonObject {
public:
    void clear() override;
    COSRet parseJson(const char* text) override;

    const std::string& getSN() const { return m_sn; }
    const std::string& getOperation() const { return m_operation; }
    const std::string& getTimeStamp() const { return m_timestamp; }

private:
    std::string m_sn;
    std::string m_operation;
    std::string m_timestamp;
};
