/*
 * Gives tests a facade connection to an emulated match-on-host module, and optionally a scratch
 * folder for the host's files. ScratchHostFiles points the local storage root variable at a new
 * temporary folder for its lifetime, then unsets it and deletes the folder. HostModule builds the
 * module and registers it as a test device. It then connects through the facade and clears the
 * module's command log, so codes() and count() show only what the test itself caused. Enrolment
 * and range verification are split into a start call and a polling call, and results taken by
 * pollVerify are freed with release.
 */
#pragma once
// A facade connection to an emulated match-on-host module, with the host's
// files (templates, decision data) in a scratch folder of the test's own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "LocalStorage.h"

namespace mohtest {

using Bytes = std::vector<uint8_t>;

// The host stores' root, moved to a fresh scratch folder for the object's
// life.
class ScratchHostFiles {
public:
    ScratchHostFiles() {
        // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable and end
        // with exactly those six characters.
        char tmpl[] = "/tmp/vt-moh-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        // If mkdtemp fails, the test records a failure and root falls back to /tmp, so the path
        // builders below still produce strings.
        root = made != nullptr ? made : "/tmp";
        // The final 1 makes setenv overwrite any root the environment already held.
        setenv(LOCALSTORAGE_ROOT_ENV, root.c_str(), 1);
    }
    ~ScratchHostFiles() {
        // The variable is cleared before the folder goes, and the error_code overload keeps
        // remove_all from throwing out of a destructor.
        unsetenv(LOCALSTORAGE_ROOT_ENV);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string decisionData(const char* sensor) const { return root + "/vtfingeralg//" + sensor + "/dec_data.bin"; }
    std::string templates() const { return root + "/vtfingers/com.veltrane.vt209/"; }

    std::string root;
};

class HostModule {
public:
    HostModule(int cosType, fpemu::FpModuleConfig cfg = {}, const std::string& name = "mohmodule")
        : module(std::make_shared<fpemu::FpModule>(withCos(std::move(cfg), cosType))), device(module, name) {
        EXPECT_TRUE(device.registered());
        _COSAPI_ENUM_ELEMENT e{};
        e.cosType = static_cast<_COSAPI_COSTYPE>(cosType);
        const DevEnumElement d = device.element();
        // The whole of e.devName is copied from the device's element, so both name arrays are read
        // at e.devName's size.
        std::memcpy(e.devName, d.devName, sizeof(e.devName));
        // The connect result is kept in `connected` for tests to check; the destructor disconnects
        // only when handle was set.
        connected = COSAPI_Connect(&e, nullptr, &handle);
        EXPECT_EQ(connected, COSRet::OK);
        // The connect exchange is dropped from the log here, so a fresh HostModule starts with an
        // empty codes().
        module->clearCommands();
    }
    ~HostModule() {
        if (handle != nullptr) COSAPI_DisConnect(handle, nullptr);
    }

    std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& c : module->commands()) out.push_back(c.code);
        return out;
    }
    size_t count(int code) const {
        size_t n = 0;
        // Counts matches in the logged order, e.g. codes {0xA1, 0xB1, 0xA1} with code 0xA1 give 2.
        for (int c : codes()) n += c == code ? 1 : 0;
        return n;
    }

    COSRet startEnrol(size_t slot) {
        _COSAPI_EnrollFPMessage m;
        COSAPI_InitEnrollFPMessage(&m);
        COSAPI_InitFPRecord_Index(&m.record, slot);
        return COSAPI_EnrollFP(handle, nullptr, &m);
    }

    // Lists the statuses under which an enrolment is still under way; any other status, OK
    // included, ends pollEnrol's loop.
    static bool enrolmentContinues(COSRet r) {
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

    // Polls the enrolment to its end, at most maxPolls times; the polls made.
    COSRet pollEnrol(size_t maxPolls, size_t* slot = nullptr, size_t* polls = nullptr) {
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        // Starting from DEV_WAITING makes the loop poll at least once; with maxPolls 0 the result
        // is DEV_WAITING and *polls is 0.
        COSRet r = COSRet::DEV_WAITING;
        size_t n = 0;
        while (n < maxPolls && enrolmentContinues(r)) {
            r = COSAPI_GetEnrollFPState(handle, nullptr, &record);
            ++n;
        }
        // The slot is read from the record the last poll filled, whatever that poll returned.
        if (slot != nullptr) *slot = record.index;
        if (polls != nullptr) *polls = n;
        COSAPI_FreeFPRecord(&record);
        return r;
    }

    COSRet startVerifyRange(size_t first, size_t n) {
        _COSAPI_VerifyFPMessage v;
        COSAPI_InitVerifyFPMessage(&v);
        v.mode = COSAPI_VERIFY_MODE_RANGE;
        COSAPI_InitFPRecord_Index(&v.range.start, first);
        v.range.count = n;
        return COSAPI_VerifyFP(handle, nullptr, &v);
    }

    // One verification poll with room for `capacity` results.
    COSRet pollVerify(size_t capacity, std::vector<_COSAPI_VerifyFPResult>* results, size_t* count) {
        // Each call discards earlier results, so pass them to release first; count goes in as the
        // capacity and comes back from the facade.
        results->assign(capacity, _COSAPI_VerifyFPResult{});
        for (auto& r : *results) COSAPI_InitVerifyFPResult(&r);
        *count = capacity;
        // A capacity of 0 sends a null results pointer with *count 0.
        return COSAPI_GetVerifyFPState(handle, nullptr, capacity ? results->data() : nullptr, count);
    }
    static void release(std::vector<_COSAPI_VerifyFPResult>& results) {
        for (auto& r : results) COSAPI_FreeVerifyFPResult(&r);
        results.clear();
    }

    std::shared_ptr<fpemu::FpModule> module;
    fpemu::FpModuleTestDevice device;
    _COSAPIContext* handle = nullptr;
    COSRet connected = COSRet::UNKOWN;

private:
    // Takes cfg by value so the constructor's initializer can build the module from a changed
    // copy.
    static fpemu::FpModuleConfig withCos(fpemu::FpModuleConfig cfg, int cosType) {
        cfg.cosType = cosType;
        return cfg;
    }
};

}  // namespace mohtest
