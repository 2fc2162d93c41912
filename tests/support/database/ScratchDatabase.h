#pragma once
// A feature database in a scratch file for the object's lifetime, laid out as
// the service's own (tables EIGEN_INFO and DATABASE_FORMAT, format 1.1.0).
// While it lives, every bio_sto_connect_db of the process opens it, and the
// users the password file knows have their homes in the scratch folder
// (homes()/<uid>), where the service library keeps their UUID files.
#include <string>

namespace vttest {

class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();

    const std::string& path() const { return m_path; }
    // The folder of the users' scratch homes.
    const std::string& homes() const { return m_homes; }
    // Connections opened from now on are read-only, so every store fails.
    void refuseWrites(bool refuse);
    // Connections opened from now on fail.
    void refuseConnections(bool refuse);
    // Rows of the feature table, or -1.
    int featureRowCount() const;
    // Runs SQL on the database; false on failure.
    bool exec(const std::string& sql) const;

    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

private:
    std::string m_folder;
    std::string m_path;
    std::string m_homes;
};

}  // namespace vttest
