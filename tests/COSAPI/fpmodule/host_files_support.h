#pragma once
// The host's files of the match-on-host modules (templates, decision data,
// debug images) in a scratch folder of the test's own, for the object's
// life.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "LocalStorage.h"

namespace mohtest {

class ScratchHostFiles {
public:
    ScratchHostFiles() {
        char tmpl[] = "/tmp/vt-moh-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        root = made != nullptr ? made : "/tmp";
        setenv(LOCALSTORAGE_ROOT_ENV, root.c_str(), 1);
    }
    ~ScratchHostFiles() {
        unsetenv(LOCALSTORAGE_ROOT_ENV);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string decisionData(const char* sensor) const { return root + "/vtfingeralg//" + sensor + "/dec_data.bin"; }
    std::string templates() const { return root + "/vtfingers/com.veltrane.vt209/"; }

    std::string root;
};

}  // namespace mohtest
