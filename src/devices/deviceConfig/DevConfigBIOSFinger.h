#pragma once
// The optional table of fingers the machine's firmware enrolled on the
// module, resolved to the users they belong to.
#include <cstdint>
#include <string>
#include <vector>

#include "JsonObject.h"

class DevConfigBIOSFinger : public JsonObject {
public:
    struct userDetail {
        int64_t fingerId = 0;
        int32_t userType = 0;
        std::string userName;
        std::vector<uint8_t> serial;
    };

    void clear() override;
    // Reads the "bios_fingers" member of the whole configuration document.
    COSRet parseJson(const char* text) override;

    uint8_t isEnabled() const { return m_enabled; }
    size_t getUserCount() const { return m_users.size(); }
    const userDetail& getUser(size_t index) const { return m_users.at(index); }

    // "root" 1, "secadm" 2, "auditadm" 3, "common" 4, anything else 0.
    static int32_t userTypeCode(const char* text);

private:
    uint8_t m_enabled = 0;
    std::vector<userDetail> m_users;
};
