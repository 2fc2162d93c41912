#pragma once
// What the tests of the match-on-host modules share on USB and serial lines:
// the host's files (templates, decision data, debug images) in a scratch
// folder of the test's own, and the results that keep an enrolment going.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "COSReturnCode.h"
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

// The poll results after which an enrolment goes on.
inline bool enrolmentContinues(COSRet r) {
    switch (r) {
        case COSRet::DEV_WAITING: case COSRet::DEV_FP_NO_FINGER: case COSRet::DEV_FP_NOT_FULL_FINGER:
        case COSRet::DEV_FP_BAD_IMAGE: case COSRet::DEV_FP_REDUNDANT: case COSRet::DEV_FP_GOOD_FINGER:
        case COSRet::DEV_FP_WAIT_FINGEROFF: case COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT:
        case COSRet::DEV_FP_SIMILAR: case COSRet::DEV_FP_MULTI_FINGER:
            return true;
        default:
            return false;
    }
}

}  // namespace mohtest
