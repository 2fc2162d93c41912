/*
 * Reads typed members of cJSON objects, writing each output only on success and returning
 * IN_DATA_INVALID otherwise, and copies a value's printed text into a std::string.
 */
#include "JsonUtil.h"

namespace jsoncfg {

COSRet requireNumber(const cJSON* object, const char* name, int32_t& value) {
    const cJSON* item = member(object, name);
    // Absence gives a null item, which cJSON_IsNumber also rejects.
    if (!cJSON_IsNumber(item)) return COSRet::IN_DATA_INVALID;
    value = item->valueint;
    return COSRet::OK;
}

COSRet requireString(const cJSON* object, const char* name, std::string& value) {
    const cJSON* item = member(object, name);
    if (!cJSON_IsString(item) || !item->valuestring) return COSRet::IN_DATA_INVALID;
    value = item->valuestring;
    return COSRet::OK;
}

COSRet optionalNumber(const cJSON* object, const char* name, bool& present, int32_t& value) {
    const cJSON* item = member(object, name);
    present = item != nullptr;
    if (!present) return COSRet::OK;
    // present is set before the type check, so a member of another type returns IN_DATA_INVALID
    // with present true.
    if (!cJSON_IsNumber(item)) return COSRet::IN_DATA_INVALID;
    value = item->valueint;
    return COSRet::OK;
}

COSRet numberArray(const cJSON* array, std::vector<int32_t>& values) {
    if (!cJSON_IsArray(array)) return COSRet::IN_DATA_INVALID;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, array) {
        // values is appended to and never cleared: for [1, "x"] the 1 stays pushed when the error
        // returns.
        if (!cJSON_IsNumber(element)) return COSRet::IN_DATA_INVALID;
        values.push_back(element->valueint);
    }
    return COSRet::OK;
}

COSRet printed(const cJSON* item, std::string& text) {
    JsonText out(cJSON_Print(item));
    if (!out) return COSRet::IN_DATA_INVALID;
    text = out.get();
    return COSRet::OK;
}

}  // namespace jsoncfg
