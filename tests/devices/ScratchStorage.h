#pragma once
// A scratch folder for a test, removed with the object, with the driver's
// storage folder below it: the storage variable points there meanwhile.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vtbio_ident.h"

class ScratchStorage {
public:
    ScratchStorage() {
        char pattern[] = "/tmp/vt-store.XXXXXX";
        if (mkdtemp(pattern)) m_scratch = pattern;
        EXPECT_FALSE(m_scratch.empty());
        m_root = m_scratch + "/veltrane/storage/";
        setenv(VTBIO_STORAGE_FOLDER_ENV, m_root.c_str(), 1);
    }
    ~ScratchStorage() {
        unsetenv(VTBIO_STORAGE_FOLDER_ENV);
        std::error_code ignored;
        if (!m_scratch.empty()) std::filesystem::remove_all(m_scratch, ignored);
    }
    ScratchStorage(const ScratchStorage&) = delete;
    ScratchStorage& operator=(const ScratchStorage&) = delete;

    const std::string& scratch() const { return m_scratch; }
    // The storage folder, ending in '/'.
    const std::string& root() const { return m_root; }

private:
    std::string m_scratch;
    std::string m_root;
};
