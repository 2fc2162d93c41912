/*
 * Holds the process's single parsed device configuration, loading it lazily from a JSON file and
 * writing it back on request. getInstance creates the one ConfigManager under g_instanceMutex, and
 * the static _GarbageCollector deletes it at exit. The configuration tree is guarded separately by
 * the recursive treeLock, which getCurConfig, loadConfig, storeConfig and ConfigAccess all take.
 * load reads the file in two readFile calls, one for the size and one for the text, and replaces
 * m_config only after parsing succeeds.
 */
#include "ConfigManager.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "vtbio_file.h"
#include "vtbio_ident.h"
#include "vtbio_log.h"

namespace {

// Guards creation and deletion of m_instance only; the tree has its own lock.
std::mutex g_instanceMutex;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

ConfigManager* ConfigManager::m_instance = nullptr;
// Destroyed with the other statics at exit, which deletes the instance.
ConfigManager::_GarbageCollector ConfigManager::m_gc;

ConfigManager::_GarbageCollector::~_GarbageCollector() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete ConfigManager::m_instance;
    ConfigManager::m_instance = nullptr;
}

ConfigManager* ConfigManager::getInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!m_instance) m_instance = new ConfigManager();
    return m_instance;
}

std::string ConfigManager::configPath() {
    const char* override = secure_getenv(VTBIO_CONFIG_PATH_ENV);
    // secure_getenv gives null in privileged processes, so only ordinary ones can redirect the
    // file; an empty value uses the built-in path.
    if (override && *override) return override;
    return VTBIO_CONFIG_FILE;
}

COSRet ConfigManager::load() {
    size_t length = 0;
    COSRet code = readFile(nullptr, &length);
    if (code != COSRet::OK) return code;
    // One byte more than readFile asked for, all zero, so the text stays terminated.
    std::vector<char> text(length + 1, '\0');
    size_t capacity = text.size();
    if ((code = readFile(text.data(), &capacity)) != COSRet::OK) return code;
    auto config = std::make_unique<DevConfigAll>();
    // Parsing into a fresh object and swapping only on success keeps the old tree when the new
    // text is bad.
    if ((code = config->parseJson(text.data())) != COSRet::OK) return code;
    VTBIO_LOG("readed config: %s", text.data());
    m_config = std::move(config);
    return COSRet::OK;
}

std::recursive_mutex& ConfigManager::treeLock() {
    // Never destroyed: a thread of the service may still reach it while the
    // library's static objects go at unload.
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return *lock;
}

// m_lock is built from treeLock before getCurConfig runs, and getCurConfig takes the same
// recursive mutex again, which the recursive type allows.
ConfigAccess::ConfigAccess() : m_lock(ConfigManager::treeLock()) {
    m_code = ConfigManager::getInstance()->getCurConfig(&m_config);
    if (m_code != COSRet::OK) m_config = nullptr;
}

COSRet ConfigManager::getCurConfig(DevConfigAll** config) {
    if (!config) return COSRet::ARGUMENTBAD;
    std::lock_guard<std::recursive_mutex> lock(treeLock());
    if (!m_config) {
        COSRet code = load();
        if (code != COSRet::OK) return code;
    }
    *config = m_config.get();
    return COSRet::OK;
}

COSRet ConfigManager::loadConfig(bool force) {
    std::lock_guard<std::recursive_mutex> lock(treeLock());
    // A forced load drops the tree first, so a failed reload leaves m_config empty.
    if (force) m_config.reset();
    if (m_config) return COSRet::OK;
    return load();
}

COSRet ConfigManager::readFile(char* buffer, size_t* length) {
    VTBIO_TRACE(code);
    if (!length) return code = COSRet::ARGUMENTBAD;
    const std::string path = configPath();
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return code = COSRet::FILE_NOT_FOUND;
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return code = COSRet::FILE_NOT_FOUND;
    // One extra byte for the terminator: a 10-byte file needs 11.
    const size_t needed = static_cast<size_t>(size) + 1;
    if (!buffer) {
        *length = needed;
        return code = COSRet::OK;
    }
    if (*length < needed) {
        *length = needed;
        return code = COSRet::BUFFER_TOO_SMALL;
    }
    // A file that shrank since its size was taken gives the text it still has.
    size_t done = 0;
    // fread returning 0 ends the loop at end of file or on error; ferror below tells the two
    // apart.
    while (done < static_cast<size_t>(size)) {
        size_t n = std::fread(buffer + done, 1, static_cast<size_t>(size) - done, file.get());
        if (n == 0) break;
        done += n;
    }
    if (std::ferror(file.get())) return code = COSRet::FILE_NOT_FOUND;
    buffer[done] = '\0';
    return code;
}

COSRet ConfigManager::writeFile(const char* text) {
    VTBIO_TRACE(code);
    if (!text) return code = COSRet::ARGUMENTBAD;
    const std::string path = configPath();
    // The replacement keeps the permissions of the file it replaces.
    struct stat old {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type; a file that does not exist yet gets 0644.
    mode_t mode = (stat(path.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;

    return code = vtbio_replace_file(path, text, std::char_traits<char>::length(text), mode);
}

COSRet ConfigManager::storeConfig() {
    VTBIO_TRACE(code);
    std::lock_guard<std::recursive_mutex> lock(treeLock());
    if (!m_config) {
        VTBIO_LOG("device config not inited");
        return code = COSRet::IN_DATA_INVALID;
    }
    const std::string text = m_config->getJSON();
    code = writeFile(text.c_str());
    if (code == COSRet::OK) VTBIO_LOG("written config: %s", text.c_str());
    return code;
}
