#pragma once
// Member access shared by the configuration objects. Member names are matched
// without regard to letter case, the first match winning; numbers are read as
// the JSON library's signed 32-bit integer value.
#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "COSReturnCode.h"

namespace jsoncfg {

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

struct TextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};
using JsonText = std::unique_ptr<char, TextDeleter>;

inline const cJSON* member(const cJSON* object, const char* name) {
    return cJSON_GetObjectItem(object, name);
}

// A required member: missing or of another type is IN_DATA_INVALID.
COSRet requireNumber(const cJSON* object, const char* name, int32_t& value);
COSRet requireString(const cJSON* object, const char* name, std::string& value);
// An optional member keeps its default when absent; present with another
// type it is IN_DATA_INVALID.
COSRet optionalNumber(const cJSON* object, const char* name, bool& present, int32_t& value);
// An array whose elements are all numbers.
COSRet numberArray(const cJSON* array, std::vector<int32_t>& values);

// The formatted text of one JSON value (IN_DATA_INVALID when it cannot be
// printed).
COSRet printed(const cJSON* item, std::string& text);

}  // namespace jsoncfg
