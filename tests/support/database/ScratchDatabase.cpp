/*
 * Replaces two functions in the process while a ScratchDatabase lives. bio_sto_connect_db opens
 * the scratch SQLite file, and getpwuid moves each known user's home into the scratch folder. The
 * constructor lays out the schema and then publishes the path and homes folder in globals guarded
 * by g_mutex. The destructor clears them, after which bio_sto_connect_db returns null and getpwuid
 * passes its result through. Two atomic flags make later connections read-only or refused.
 */
#include "ScratchDatabase.h"

#include <biometric_storage.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace {

// Guards the two strings; the two flags are atomics and are read without it.
std::mutex g_mutex;
std::string g_databasePath;
std::string g_homes;  // the scratch folder that holds a home per user, or empty
std::atomic<bool> g_readOnly{false};
std::atomic<bool> g_refuse{false};

// The INSERT adds a format row only when the table is empty, so running the schema again leaves a
// single row.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS EIGEN_INFO( ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " UID INTEGER NOT NULL, UUID TEXT, BioType INTEGER NOT NULL, Driver TEXT NOT NULL,"
    " EigenIndex INTEGER NOT NULL, EigenIndexName TEXT NOT NULL, SampleNo INTEGER NOT NULL,"
    " EigenData TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS DATABASE_FORMAT( ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    " FormatMajor INTEGER NOT NULL, FormatMinor INTEGER NOT NULL,"
    " FormatFunction INTEGER NOT NULL)",
    "INSERT INTO DATABASE_FORMAT (FormatMajor, FormatMinor, FormatFunction)"
    " SELECT 1, 1, 0 WHERE NOT EXISTS (SELECT 1 FROM DATABASE_FORMAT)",
};

// Read-only opens never create the file. sqlite3_open_v2 can hand back a handle even when it
// fails, so that handle is closed before null is returned.
sqlite3* openDatabase(const std::string& path, bool readOnly) {
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

// Replaces the service library's own connection to the system database.
extern "C" __attribute__((visibility("default"))) sqlite3* bio_sto_connect_db() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        path = g_databasePath;
    }
    // With no scratch database alive, or with connections refused, the caller gets null.
    if (path.empty() || g_refuse.load()) return nullptr;
    return openDatabase(path, g_readOnly.load());
}

// Gives every known user a home in the scratch folder while a scratch
// database lives: the service library's storage calls keep a UUID file in
// the home of the user whose features they read or write, which must not be
// the machine's. Users without an account keep having none. Only the
// non-reentrant form is replaced: it is the one the service library calls.
extern "C" __attribute__((visibility("default"))) struct passwd* getpwuid(uid_t uid) {
    using Real = struct passwd* (*)(uid_t);
    // Resolved once through RTLD_NEXT, which finds the next getpwuid in lookup order past this
    // one.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid"));
    struct passwd* entry = real ? real(uid) : nullptr;
    std::string homes;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        homes = g_homes;
    }
    if (entry == nullptr || homes.empty()) return entry;
    // thread_local, so the pointer a thread gets stays valid until that thread calls again; the
    // home string backs pw_dir.
    thread_local struct passwd scratch;
    thread_local std::string home;
    home = homes + "/" + std::to_string(uid);
    // The return value of mkdir is ignored, so a home that already exists from an earlier call is
    // simply reused.
    mkdir(home.c_str(), 0700);
    // Only pw_dir is redirected; the other fields keep pointing where the real entry's do.
    scratch = *entry;
    scratch.pw_dir = &home[0];
    return &scratch;
}

namespace vttest {

ScratchDatabase::ScratchDatabase() {
    char pattern[] = "/tmp/vtbio-db-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    m_path = m_folder + "/biometric.db";
    m_homes = m_folder + "/home";
    // The homes folder must exist before any replaced getpwuid call makes homes inside it.
    if (mkdir(m_homes.c_str(), 0700) != 0) throw std::runtime_error("cannot make the scratch homes");
    sqlite3* db = openDatabase(m_path, false);
    if (!db) throw std::runtime_error("cannot create the scratch database");
    for (const char* statement : kSchema) {
        if (sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("cannot lay out the scratch database");
        }
    }
    sqlite3_close(db);
    // Published only after the schema is complete, so a connection never sees a half-built file.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_databasePath = m_path;
    g_homes = m_homes;
    g_readOnly = false;
    g_refuse = false;
}

ScratchDatabase::~ScratchDatabase() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_databasePath.clear();
        g_homes.clear();
    }
    g_readOnly = false;
    g_refuse = false;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_folder, ignored);
}

void ScratchDatabase::refuseWrites(bool refuse) { g_readOnly = refuse; }

void ScratchDatabase::refuseConnections(bool refuse) { g_refuse = refuse; }

int ScratchDatabase::featureRowCount() const {
    sqlite3* db = openDatabase(m_path, true);
    if (!db) return -1;
    // Stays -1 if the query fails, because the callback then never runs.
    int rows = -1;
    sqlite3_exec(
        db, "SELECT COUNT(*) FROM EIGEN_INFO",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
}

bool ScratchDatabase::exec(const std::string& sql) const {
    sqlite3* db = openDatabase(m_path, false);
    if (!db) return false;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace vttest
