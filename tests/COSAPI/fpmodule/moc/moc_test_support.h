#pragma once
// Test support for the match-on-chip operations: a module whose answers a
// test scripts command by command (the device side: it sees the module
// commands the host sent and answers each with a status byte and data),
// and a facade connection to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "COSFeature_FPModule.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "TestDevType.h"
#include "VtrnTestDevModel.h"
#include "framing_test_support.h"

namespace moctest {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using vtrnemu::ModuleCommand;
using vtrnemu::ModuleReply;

inline ModuleReply reply(uint8_t status, Bytes data = {}) {
    ModuleReply r;
    r.status = status;
    r.data = std::move(data);
    return r;
}

// Answers each command with the next reply queued for its code, then with
// the code's standing reply, and else with status 00 and no data.
class ScriptedModule {
public:
    void queue(uint8_t cmd, ModuleReply r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queued[cmd].push_back(std::move(r));
    }
    void always(uint8_t cmd, ModuleReply r) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_standing[cmd] = std::move(r);
    }
    ModuleReply answer(const ModuleCommand& c) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto q = m_queued.find(c.cmd);
        if (q != m_queued.end() && !q->second.empty()) {
            ModuleReply r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        auto s = m_standing.find(c.cmd);
        return s != m_standing.end() ? s->second : reply(0x00);
    }

private:
    std::mutex m_mutex;
    std::map<uint8_t, std::deque<ModuleReply>> m_queued;
    std::map<uint8_t, ModuleReply> m_standing;
};

// One sent command: its code and payload.
struct Sent {
    uint8_t cmd;
    Bytes data;
    bool operator==(const Sent& o) const { return cmd == o.cmd && data == o.data; }
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << "0x" << std::hex << int(s.cmd) << " [";
    for (uint8_t b : s.data) os << ' ' << (b < 16 ? "0" : "") << int(b);
    return os << " ]" << std::dec;
}

// A facade connection of the given COS type to a scripted module behind the
// DeviceIo test device type. The connection's objects come from the
// factory as at connect; the device class's set-up is left out, so that
// only the fingerprint commands reach the module, and the feature set is
// stored on the transport as that set-up would.
class ScriptedConnection {
public:
    explicit ScriptedConnection(_COSAPI_COSTYPE cosType) {
        model = std::make_shared<vtrnemu::VtrnTestDevModel>(
            [s = script](const ModuleCommand& c) { return s->answer(c); });
        devices.addDevice("module0", model);
        const DevEnumElement element = devices.element("module0");
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        EXPECT_EQ(COSRet::OK, COSAPI_Inner_InitContext(&ctx, handle, cosType));
        if (ctx != nullptr) {
            // The pause some cores ask for changes nothing on a module in
            // process.
            transport()->sleepMs = 0;
            transport()->moduleFeatures = &features;
        }
    }
    ~ScriptedConnection() {
        COSAPI_Inner_FreeContext(ctx);
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    ScriptedConnection(const ScriptedConnection&) = delete;
    ScriptedConnection& operator=(const ScriptedConnection&) = delete;

    BaseAPIEx_WBFKey* transport() const { return static_cast<BaseAPIEx_WBFKey*>(ctx->cosInstance->baseAPI()); }
    FPAPI* fp() const { return ctx->cosInstance->fpAPI(); }

    std::vector<Sent> sent() {
        return model->withDevice([](vtrnemu::VtrnModuleDevice& d) {
            std::vector<Sent> out;
            for (const ModuleCommand& c : d.received) out.push_back({c.cmd, c.data});
            return out;
        });
    }
    // The context each command of sent() went with: its time-out flag and
    // value.
    std::vector<std::pair<uint8_t, uint64_t>> timeouts() {
        std::vector<std::pair<uint8_t, uint64_t>> out;
        for (const auto& t : model->transfers()) {
            if (t.mode == DEV_MODE_SEND) out.emplace_back(t.timeoutFlag, t.timeoutMs);
        }
        out.erase(out.begin(), out.begin() + static_cast<long>(std::min(m_forgotten, out.size())));
        return out;
    }
    // Starts sent() and timeouts() afresh.
    void forget() {
        model->withDevice([](vtrnemu::VtrnModuleDevice& d) {
            d.received.clear();
            return 0;
        });
        m_forgotten = 0;
        for (const auto& t : model->transfers()) m_forgotten += t.mode == DEV_MODE_SEND;
    }

    testdev::TestDeviceType devices;
    std::shared_ptr<ScriptedModule> script = std::make_shared<ScriptedModule>();
    std::shared_ptr<vtrnemu::VtrnTestDevModel> model;
    COSFeature_FPModule features;
    DevHandle* handle = nullptr;
    _COSAPIContext* ctx = nullptr;

private:
    size_t m_forgotten = 0;
};

// A record that frees its bytes.
struct Record {
    Record() { COSAPI_InitFPRecord(&r); }
    ~Record() { COSAPI_FreeFPRecord(&r); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    static std::unique_ptr<Record> index(size_t i) {
        auto rec = std::make_unique<Record>();
        COSAPI_InitFPRecord_Index(&rec->r, i);
        return rec;
    }
    static std::unique_ptr<Record> data(const Bytes& b) {
        auto rec = std::make_unique<Record>();
        COSAPI_InitFPRecord_Data(&rec->r, b.data(), b.size());
        return rec;
    }
    // A record asking for the data form.
    void presetData() { COSAPI_InitFPRecord_Data(&r, reinterpret_cast<const uint8_t*>(""), 0); }
    Bytes bytes() const { return r.type == COSAPI_FPDATA_DATA ? Bytes(r.data, r.data + r.size) : Bytes{}; }
    _COSAPI_FPRecord r;
};

// The identity row the host builds: flag 0, slot little-endian, the UUID's
// length, the UUID, zeros to 64 bytes.
inline Bytes row(uint16_t slot, const Bytes& uuid) {
    Bytes r{0x00, static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(uuid.size())};
    r.insert(r.end(), uuid.begin(), uuid.end());
    r.resize(64, 0);
    return r;
}

// Enrolment into a slot.
inline _COSAPI_EnrollFPMessage enrolMessage(size_t slot, size_t presses, uint8_t o2 = 0, uint8_t o1 = 0,
                                            uint8_t o0 = 0) {
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, slot);
    m.pressCount = presses;
    m.option2 = o2;
    m.option1 = o1;
    m.option0 = o0;
    return m;
}

// Verification against `count` slots from `first` (an index record).
inline _COSAPI_VerifyFPMessage rangeMessage(size_t first, size_t count) {
    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_RANGE;
    COSAPI_InitFPRecord_Index(&v.range.start, first);
    v.range.count = count;
    return v;
}

inline Bytes defaultUuid() { return Bytes(32, 0x33); }

inline Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

}  // namespace moctest
