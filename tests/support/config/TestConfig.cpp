/*
 * Gives tests cJSON configuration documents and a scratch file for them. The file's path is placed
 * in VTBIO_CONFIG_PATH for the scratch object's lifetime. A test takes defaultDocument, edits it
 * with setMember, removeMember and firstElement, and turns it into text with print for
 * ScratchConfig::write.
 */
#include "TestConfig.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vttest {

namespace {
const char* const kDefault = R"({
  "hw_type": "usb",
  "usb_id_table": [ { "vid": "2c0f", "pid": "1234", "description": "VT209 fingerprint" } ],
  "driver_config": { "device_name": "vt209", "full_name": "Veltrane VT209",
                     "biotype": 0, "stotype": 1, "eigtype": 2, "vertype": 3,
                     "idtype": 4, "bustype": 5 },
  "support_pids": [],
  "support_cos_types": [ { "cos_type": 194, "sn_binding": 1, "max_user_record_count": 10,
                           "max_total_record_count": 100 } ],
  "operation_logs": [],
  "uart_baudrate": 115200,
  "uart_paths": []
})";
}  // namespace

// The Json owner frees the tree with cJSON_Delete; it holds null if the text fails to parse.
Json defaultDocument() { return Json(cJSON_Parse(kDefault)); }

std::string print(const cJSON* document) {
    char* text = cJSON_Print(document);
    // A failed print becomes an empty string, and the printed buffer is released with cJSON_free.
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

void setMember(cJSON* object, const char* name, const char* jsonValue) {
    cJSON* value = cJSON_Parse(jsonValue);
    // Invalid JSON throws before the object is touched, with the text as the message.
    if (!value) throw std::invalid_argument(jsonValue);
    // Removing the old member first keeps exactly one member of that name.
    cJSON_DeleteItemFromObjectCaseSensitive(object, name);
    cJSON_AddItemToObject(object, name, value);
}

void removeMember(cJSON* object, const char* name) {
    cJSON_DeleteItemFromObjectCaseSensitive(object, name);
}

cJSON* firstElement(cJSON* object, const char* arrayName) {
    return cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(object, arrayName), 0);
}

ScratchConfig::ScratchConfig() {
    char pattern[] = "/tmp/vtbio-config-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    m_path = m_folder + "/com.veltrane.vt209.json";
    setenv("VTBIO_CONFIG_PATH", m_path.c_str(), 1);
}

// Removes every entry in the folder, not only the configuration file, so that rmdir can succeed on
// an empty folder.
ScratchConfig::~ScratchConfig() {
    unsetenv("VTBIO_CONFIG_PATH");
    if (DIR* dir = opendir(m_folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((m_folder + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(m_folder.c_str());
}

void ScratchConfig::write(const std::string& text) const {
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
}

std::string ScratchConfig::read() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace vttest
