/*
 * Reads the "bios_fingers" array from the whole configuration document and resolves each finger to
 * its user through get_user_name_and_sn_by_bio_id. m_enabled becomes 1 only when every element was
 * read without error.
 */
#include "DevConfigBIOSFinger.h"

#include <cstring>
#include <iterator>

#include "user_info.h"

int32_t DevConfigBIOSFinger::userTypeCode(const char* text) {
    // The code is the position plus one, so "root" is 1 and "common" 4; a null or unknown text
    // gives 0.
    static constexpr const char* kTypes[] = {"root", "secadm", "auditadm", "common"};
    for (size_t i = 0; text && i < std::size(kTypes); ++i)
        if (std::strcmp(text, kTypes[i]) == 0) return static_cast<int32_t>(i + 1);
    return 0;
}

void DevConfigBIOSFinger::clear() {
    m_enabled = 0;
    m_users.clear();
}

COSRet DevConfigBIOSFinger::parseJson(const char* text) {
    COSRet code = parseFrame(text, [this](const cJSON* root) {
        const cJSON* fingers = jsoncfg::member(root, "bios_fingers");
        // A missing array is IN_DATA_INVALID, and parseFrame then leaves the table empty with
        // m_enabled 0.
        if (!cJSON_IsArray(fingers)) return COSRet::IN_DATA_INVALID;
        const cJSON* element = nullptr;
        cJSON_ArrayForEach(element, fingers) {
            if (!cJSON_IsObject(element)) return COSRet::IN_DATA_INVALID;
            const cJSON* fingerId = jsoncfg::member(element, "finger_id");
            const cJSON* userType = jsoncfg::member(element, "user_type");
            if (!cJSON_IsNumber(fingerId) ||
                !cJSON_IsString(userType) || !userType->valuestring)
                return COSRet::IN_DATA_INVALID;
            userDetail user;
            // The full id is kept in the record, but the lookup uses only its low byte: an id of
            // 258 is looked up as 2.
            user.fingerId = fingerId->valueint;
            user.userType = userTypeCode(userType->valuestring);
            // The firmware knows a finger by the low eight bits of its id; a
            // finger whose user the table does not name is left out.
            if (get_user_name_and_sn_by_bio_id(static_cast<uint8_t>(user.fingerId),
                                               user.userName, user.serial) == COSRet::OK)
                m_users.push_back(std::move(user));
        }
        return COSRet::OK;
    });
    // This is set after parseFrame returns, because parseFrame's clear resets it to 0.
    if (code == COSRet::OK) m_enabled = 1;
    return code;
}
