#pragma once
// Test support for the fingerprint-module classes on HID reports: a device
// behind the in-process DeviceIo test device type that speaks the report
// framing from the device side (hidemu::HidReportDevice), records the
// time-out of every report transfer, and answers either as a module
// scripted command by command (module packets, read and written with the
// emulated module's own packet code) or as the emulated lock module; and
// the connection's objects, built by the factory for a COS type on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "BaseAPIEx_HIDKey.h"
#include "COSAPI.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "FpEmuWire.h"
#include "HidReportDevice.h"
#include "HidReportTestDevice.h"
#include "TestDevType.h"
#include "reply_script.h"

namespace hidmod {

using Bytes = std::vector<uint8_t>;

// One answer of the scripted module: a status byte and data, or nothing.
struct Reply {
    uint8_t status = 0x00;
    Bytes data;
    bool silent = false;
};

inline Reply reply(uint8_t status, Bytes data = {}) { return Reply{status, std::move(data), false}; }
inline Reply silence() { return Reply{0, {}, true}; }

// One module command the device took.
struct Sent {
    uint8_t cmd;
    Bytes data;
    std::chrono::steady_clock::time_point at;
    bool operator==(const Sent& o) const { return cmd == o.cmd && data == o.data; }
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << "0x" << std::hex << int(s.cmd) << " [";
    for (uint8_t b : s.data) os << ' ' << (b < 16 ? "0" : "") << int(b);
    return os << " ]" << std::dec;
}

// Answers each module packet with the next reply queued for its command
// code, then with the code's standing reply, and else with status 00 and no
// data. Plain packets only: these tests leave the link key alone.
class ScriptedModule {
public:
    void queue(uint8_t cmd, Reply r, size_t times = 1) { m_script.queue(cmd, r, times); }
    void always(uint8_t cmd, Reply r) { m_script.always(cmd, std::move(r)); }

    hidemu::Answer answer(const hidemu::Request& request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        fpemu::wire::ModulePacket packet;
        const bool readable = fpemu::wire::parsePacket(request.frame, packet) == fpemu::wire::PacketError::None &&
                              !packet.enciphered && !packet.payload.empty();
        Sent s{readable ? packet.payload[0] : uint8_t{0},
               readable ? Bytes(packet.payload.begin() + 1, packet.payload.end()) : request.frame,
               std::chrono::steady_clock::now()};
        m_sent.push_back(s);
        hidemu::Answer a;
        a.id = request.id;
        const Reply r = m_script.pick(s.cmd);
        if (r.silent) {
            a.silent = true;
            return a;
        }
        Bytes payload{r.status};
        payload.insert(payload.end(), r.data.begin(), r.data.end());
        a.frame = fpemu::wire::packet(payload, false);
        return a;
    }

    std::vector<Sent> sent() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> out;
        for (const Sent& s : sent()) out.push_back(s.cmd);
        return out;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
    }

private:
    mutable std::mutex m_mutex;
    framingtest::ReplyScript<Reply> m_script{reply(0x00)};
    std::vector<Sent> m_sent;
};

// A device on the test device type, a DeviceIo connection to it and the
// objects the factory builds for the COS type, without the device class's
// set-up (tests run it themselves when they want it).
class HidRig {
public:
    static constexpr const char* PATH = "hidmodule0";

    HidRig(_COSAPI_COSTYPE cosType, std::shared_ptr<hidemu::HidReportDevice> model)
        : device(std::move(model)), testDevice(std::make_shared<hidemu::HidReportTestDevice>(device)) {
        EXPECT_EQ(DevRet::OK, devices.registration());
        devices.addDevice(PATH, testDevice);
        const DevEnumElement element = devices.element(PATH);
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        EXPECT_EQ(COSRet::OK, COSAPI_Inner_InitContext(&connection, handle, cosType));
    }
    ~HidRig() {
        COSAPI_Inner_FreeContext(connection);
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    HidRig(const HidRig&) = delete;
    HidRig& operator=(const HidRig&) = delete;

    BaseAPIEx_HIDKey* transport() const { return static_cast<BaseAPIEx_HIDKey*>(connection->cosInstance->baseAPI()); }
    DevAPI* dev() const { return connection->cosInstance->devAPI(); }
    FPAPI* fp() const { return connection->cosInstance->fpAPI(); }
    const uint8_t* name() const { return reinterpret_cast<const uint8_t*>(PATH); }
    // The time-outs of the report reads since the last clearTransfers: one
    // entry per read, 0 for a read without limit.
    std::vector<uint64_t> readTimeouts() const {
        std::vector<uint64_t> out;
        for (const auto& t : testDevice->transfers()) {
            if (t.mode == DEV_MODE_RECEIVE) out.push_back(t.timeoutFlag != 0 ? t.timeoutMs : 0);
        }
        return out;
    }

    testdev::TestDeviceType devices;
    std::shared_ptr<hidemu::HidReportDevice> device;
    std::shared_ptr<hidemu::HidReportTestDevice> testDevice;
    DevHandle* handle = nullptr;
    _COSAPIContext* connection = nullptr;
};

// A rig whose device is a scripted match-on-chip module.
class ScriptedRig : public HidRig {
public:
    explicit ScriptedRig(_COSAPI_COSTYPE cosType, std::shared_ptr<ScriptedModule> s = std::make_shared<ScriptedModule>())
        : HidRig(cosType, std::make_shared<hidemu::HidReportDevice>(
                              hidemu::ReportFormat{}, [s](const hidemu::Request& r) { return s->answer(r); })),
          script(std::move(s)) {}

    std::shared_ptr<ScriptedModule> script;
};

// A caller's context with a time-out of its own.
inline _cosDeviceContext withTimeout(uint64_t ms) {
    _cosDeviceContext ctx{};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = ms;
    return ctx;
}

}  // namespace hidmod
