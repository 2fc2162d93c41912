#pragma once
// Configuration documents for tests, and a scratch configuration file that the
// driver reads in place of the installed one.
#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace vttest {

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// A complete, valid USB document: one USB id (0x2c0f:0x1234), driver names
// "vt209" / "Veltrane VT209", type numbers 0..5, no product-id filter, COS
// type 194 with 100 total records, no operation log, 115200 baud, no paths.
Json defaultDocument();
std::string print(const cJSON* document);
// Sets (replacing) a member of an object to a value parsed from JSON text.
void setMember(cJSON* object, const char* name, const char* jsonValue);
void removeMember(cJSON* object, const char* name);
// The first element of an array member (for the entry tables).
cJSON* firstElement(cJSON* object, const char* arrayName);

// A scratch folder holding the configuration file, with the driver's path
// variable pointing at it for the object's lifetime.
class ScratchConfig {
public:
    ScratchConfig();
    ~ScratchConfig();
    void write(const std::string& text) const;
    std::string read() const;
    const std::string& folder() const { return m_folder; }
    const std::string& path() const { return m_path; }
    ScratchConfig(const ScratchConfig&) = delete;
    ScratchConfig& operator=(const ScratchConfig&) = delete;

private:
    std::string m_folder;
    std::string m_path;
};

}  // namespace vttest
