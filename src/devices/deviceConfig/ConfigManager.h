#pragma once
// The process-wide holder of the driver's configuration: the document is read
// once, on first use, and kept until the library is unloaded.
#include <cstddef>
#include <memory>
#include <string>

#include "DevConfigAll.h"

class ConfigManager {
public:
    static ConfigManager* getInstance();

    // The loaded tree, loading it from the file on first use. A failed load
    // holds nothing, so the next call tries again.
    COSRet getCurConfig(DevConfigAll** config);
    COSRet loadConfig(bool force);
    // Size-query protocol: a null buffer asks for the size (text plus its NUL).
    COSRet readFile(char* buffer, size_t* length);
    // Replaces the file as a whole: the text goes to a temporary file in the
    // same folder, which then takes the file's place, so a crash leaves either
    // the old document or the new one.
    COSRet writeFile(const char* text);
    // Writes the loaded tree's document text back to the file.
    COSRet storeConfig();

    // Where the configuration lives.
    static std::string configPath();

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

private:
    ConfigManager() = default;
    ~ConfigManager() = default;
    COSRet load();

    std::unique_ptr<DevConfigAll> m_config;

    // Deletes the manager and its tree when the library is unloaded.
    class _GarbageCollector {
    public:
        ~_GarbageCollector();
    };
    static ConfigManager* m_instance;
    static _GarbageCollector m_gc;
};
