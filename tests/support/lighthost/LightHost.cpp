#include "LightHost.h"

#include <biometric_config.h>
#include <libusb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// The database file of the running host; the service library asks for its
// connection through bio_sto_connect_db, which this process defines.
std::string g_databasePath;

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

}  // namespace

// Replaces the service library's own connection to the system database.
extern "C" __attribute__((visibility("default"))) sqlite3* bio_sto_connect_db() {
    sqlite3* db = nullptr;
    if (g_databasePath.empty() || sqlite3_open(g_databasePath.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    for (const char* statement : kSchema) {
        if (sqlite3_exec(db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
    }
    return db;
}

// The service library leaks the texts it reads from its configuration while it
// loads drivers; only that is excused. Full stacks are needed to tell it
// apart, as GLib has no frame pointers.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:bio_driver_list_init\n";
}
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace vttest {

LightHost::LightHost(const std::string& driverName, const std::string& driverPath) {
    char pattern[] = "/tmp/vtbio-host-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    m_folder = pattern;
    m_database = m_folder + "/biometric.db";
    g_databasePath = m_database;

    m_conf = g_key_file_new();
    g_key_file_set_boolean(m_conf, driverName.c_str(), "Enable", TRUE);
    g_key_file_set_string(m_conf, driverName.c_str(), "Driver", driverPath.c_str());
    bioconf = m_conf;
    libusb_init(nullptr);
}

LightHost::~LightHost() {
    if (m_devices) bio_free_device(m_devices);
    if (m_drivers) bio_free_driver(m_drivers);
    bioconf = nullptr;
    g_key_file_free(m_conf);
    libusb_exit(nullptr);
    g_databasePath.clear();
    unlink(m_database.c_str());
    rmdir(m_folder.c_str());
}

bio_dev* LightHost::loadDriver() {
    m_drivers = bio_driver_list_init();
    return m_drivers ? static_cast<bio_dev*>(m_drivers->data) : nullptr;
}

GList* LightHost::discoverDevices() {
    m_devices = bio_device_list_init(m_drivers);
    return m_devices;
}

int LightHost::featureRowCount() const {
    sqlite3* db = bio_sto_connect_db();
    if (!db) return -1;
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

}  // namespace vttest
