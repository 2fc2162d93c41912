#pragma once
// The process-wide holder of the driver's configuration: the document is read
// once, on first use, and kept until the library is unloaded.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "DevConfigAll.h"

class ConfigManager {
public:
    static ConfigManager* getInstance();

    // The lock of the tree. The service calls the driver from several threads
    // (discovery on its hot-plug thread, the operations on its callers'), and
    // the tree changes while it runs (the operation log grows and is written
    // back): every read and write of the tree, its loading and storing
    // included, holds this lock. ConfigAccess holds it for a scope.
    static std::recursive_mutex& treeLock();

    // The loaded tree, loading it from the file on first use. A failed load
    // holds nothing, so the next call tries again. The tree may be read only
    // while treeLock() is held (see ConfigAccess).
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

// The configuration tree with its lock held for as long as this lives: the
// way every part of the driver reads or changes it. Keep the scope short, and
// never wait for a module while holding it.
class ConfigAccess {
public:
    ConfigAccess();
    ConfigAccess(const ConfigAccess&) = delete;
    ConfigAccess& operator=(const ConfigAccess&) = delete;

    // OK when the tree is loaded; the load's failure otherwise.
    COSRet code() const { return m_code; }
    explicit operator bool() const { return m_config != nullptr; }
    DevConfigAll* operator->() const { return m_config; }
    DevConfigAll& operator*() const { return *m_config; }
    // Writes the tree back to the file.
    COSRet store() const { return ConfigManager::getInstance()->storeConfig(); }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    DevConfigAll* m_config = nullptr;
    COSRet m_code = COSRet::OK;
};
