#pragma once
// A facade connection to an emulated USB match-on-host module; the host's
// files go to a scratch folder (host_match_support.h).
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
#include "fpmodule/host_match_support.h"

namespace mohtest {

using Bytes = std::vector<uint8_t>;

class HostModule {
public:
    HostModule(int cosType, fpemu::FpModuleConfig cfg = {}, const std::string& name = "mohmodule")
        : module(std::make_shared<fpemu::FpModule>(withCos(std::move(cfg), cosType))), device(module, name) {
        EXPECT_TRUE(device.registered());
        _COSAPI_ENUM_ELEMENT e{};
        e.cosType = static_cast<_COSAPI_COSTYPE>(cosType);
        const DevEnumElement d = device.element();
        std::memcpy(e.devName, d.devName, sizeof(e.devName));
        connected = COSAPI_Connect(&e, nullptr, &handle);
        EXPECT_EQ(connected, COSRet::OK);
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
        for (int c : codes()) n += c == code ? 1 : 0;
        return n;
    }

    COSRet startEnrol(size_t slot) {
        _COSAPI_EnrollFPMessage m;
        COSAPI_InitEnrollFPMessage(&m);
        COSAPI_InitFPRecord_Index(&m.record, slot);
        return COSAPI_EnrollFP(handle, nullptr, &m);
    }

    // Polls the enrolment to its end, at most maxPolls times; the polls made.
    COSRet pollEnrol(size_t maxPolls, size_t* slot = nullptr, size_t* polls = nullptr) {
        _COSAPI_FPRecord record;
        COSAPI_InitFPRecord(&record);
        COSRet r = COSRet::DEV_WAITING;
        size_t n = 0;
        while (n < maxPolls && enrolmentContinues(r)) {
            r = COSAPI_GetEnrollFPState(handle, nullptr, &record);
            ++n;
        }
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
        results->assign(capacity, _COSAPI_VerifyFPResult{});
        for (auto& r : *results) COSAPI_InitVerifyFPResult(&r);
        *count = capacity;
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
    static fpemu::FpModuleConfig withCos(fpemu::FpModuleConfig cfg, int cosType) {
        cfg.cosType = cosType;
        return cfg;
    }
};

}  // namespace mohtest
