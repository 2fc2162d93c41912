#pragma once
// Test support for the serial fingerprint-module classes: a module on a
// pseudo-terminal whose answers a test scripts command by command (the
// device side: it cuts the host's module packets off the line, deciphers
// them under the link key it was told, and answers each with a status byte
// and data, or with silence or a damaged packet), and the connection's
// objects built by the factory on the host's side of that line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BaseAPIEx_SerialFPModule.h"
#include "COSAPI.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "SerialDevice.h"
#include "SerialModels.h"
#include "framing_test_support.h"
#include "reply_script.h"

namespace serialmod {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using serialemu::Answer;
using serialemu::ModuleLineModel;
using serialemu::ModulePacket;

// The serial device type of the DeviceIo table.
constexpr int32_t SERIAL_DEVTYPE = 0x14;

// One answer of the scripted module.
struct Reply {
    enum class Kind { Packet, Silence, BadCrc, Undecipherable };
    Kind kind = Kind::Packet;
    uint8_t status = 0x00;
    Bytes data;
    // Sent in clear even when the command came enciphered.
    bool clear = false;
};

inline Reply reply(uint8_t status, Bytes data = {}) { return Reply{Reply::Kind::Packet, status, std::move(data)}; }
inline Reply silence() { return Reply{Reply::Kind::Silence}; }
// A packet whose CRC does not match its payload.
inline Reply badCrc() { return Reply{Reply::Kind::BadCrc}; }
// A packet marked enciphered whose payload does not decipher under the
// module's key.
inline Reply undecipherable() { return Reply{Reply::Kind::Undecipherable}; }

// One command the module took off the line.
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

// Answers each command with the next reply queued for its code, then with
// the code's standing reply, and else with status 00 and no data. A command
// that arrives enciphered is answered enciphered under the same key.
class ScriptedModule {
public:
    void queue(uint8_t cmd, Reply r, size_t times = 1) { m_script.queue(cmd, r, times); }
    void clearQueues() { m_script.clearQueues(); }
    void always(uint8_t cmd, Reply r) { m_script.always(cmd, std::move(r)); }
    // The link key the module deciphers and enciphers with from now on.
    void setKey(const Bytes& key, const Bytes& iv) {
        std::lock_guard<std::mutex> lock(m_mutex);
        serialemu::LinkKey k;
        std::memcpy(k.key.data(), key.data(), 16);
        std::memcpy(k.iv.data(), iv.data(), 16);
        m_key = k;
    }

    Answer answer(const ModulePacket& p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool enciphered = (p.flags & 1) != 0;
        Bytes plain = p.plain;
        if (enciphered && m_key) plain = serialemu::sm4Decipher(*m_key, p.payload).value_or(Bytes{});
        Sent s{plain.empty() ? uint8_t{0} : plain[0], plain.empty() ? Bytes{} : Bytes(plain.begin() + 1, plain.end())};
        m_sent.push_back(s);
        m_enciphered.push_back(enciphered);
        m_skipped.push_back(p.skipped);

        Reply r = m_script.pick(s.cmd);
        switch (r.kind) {
            case Reply::Kind::Silence:
                return {};
            case Reply::Kind::BadCrc: {
                Bytes pkt = ModuleLineModel::packet(hex("00"));
                pkt.back() ^= 0x5A;
                return serialemu::now(pkt);
            }
            case Reply::Kind::Undecipherable: {
                // One block that deciphers to a last byte of 00: no padding
                // ends like that.
                Bytes cipher = serialemu::sm4Encipher(m_key.value_or(serialemu::LinkKey{}), Bytes(16, 0x00));
                cipher.resize(16);
                return serialemu::now(fpemu::wire::packet(cipher, true));
            }
            case Reply::Kind::Packet:
                break;
        }
        const Bytes payload = concat({{r.status}, r.data});
        const bool encipher = enciphered && m_key && !r.clear;
        return serialemu::now(ModuleLineModel::packet(payload, encipher ? &*m_key : nullptr));
    }

    std::vector<Sent> sent() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    std::vector<bool> enciphered() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enciphered;
    }
    // What stood on the line before each command (the wake-up bytes).
    std::vector<Bytes> skipped() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_skipped;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
        m_enciphered.clear();
        m_skipped.clear();
    }

private:
    mutable std::mutex m_mutex;
    framingtest::ReplyScript<Reply> m_script{reply(0x00)};
    std::optional<serialemu::LinkKey> m_key;
    std::vector<Sent> m_sent;
    std::vector<bool> m_enciphered;
    std::vector<Bytes> m_skipped;
};

// The caller's context of the tests: the line's settings and a time-out far
// beyond the ones the classes set themselves, so that a test that waits
// that long shows a class that left the caller's time-out in place.
inline _cosDeviceContext callerContext(uint64_t timeoutMs = 10000) {
    _cosDeviceContext ctx{};
    ctx.serial = {115200, 0, 3, 0, 0};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = timeoutMs;
    return ctx;
}

// A scripted module on a pseudo-terminal and a connection of the given COS
// type to it: the DeviceIo connection of the serial device type and the
// objects the factory builds for the COS type, without the device class's
// set-up (tests run it themselves when they want it).
class ScriptedLine {
public:
    explicit ScriptedLine(_COSAPI_COSTYPE cosType)
        : model(std::make_shared<ModuleLineModel>(
              [s = script](const ModulePacket& p, size_t) { return s->answer(p); })),
          device(pty.master(), model) {
        ctx = callerContext();
        DevEnumElement element{};
        element.devType = SERIAL_DEVTYPE;
        std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, &ctx, &handle));
        EXPECT_EQ(COSRet::OK, COSAPI_Inner_InitContext(&connection, handle, cosType));
    }
    ~ScriptedLine() {
        COSAPI_Inner_FreeContext(connection);
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    BaseAPIEx_SerialFPModule* transport() const {
        return static_cast<BaseAPIEx_SerialFPModule*>(connection->cosInstance->baseAPI());
    }
    DevAPI* dev() const { return connection->cosInstance->devAPI(); }
    FPAPI* fp() const { return connection->cosInstance->fpAPI(); }
    // The element by which the facade connects to this line on its own.
    _COSAPI_ENUM_ELEMENT element(_COSAPI_COSTYPE cosType) const {
        _COSAPI_ENUM_ELEMENT e{};
        e.cosType = cosType;
        std::strncpy(e.devName, pty.slavePath().c_str(), sizeof e.devName - 1);
        return e;
    }
    std::vector<Sent> sent() const { return script->sent(); }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> out;
        for (const Sent& s : script->sent()) out.push_back(s.cmd);
        return out;
    }

    std::shared_ptr<ScriptedModule> script = std::make_shared<ScriptedModule>();
    serialemu::PtyPair pty;
    std::shared_ptr<ModuleLineModel> model;
    serialemu::SerialDevice device;
    _cosDeviceContext ctx{};
    DevHandle* handle = nullptr;
    _COSAPIContext* connection = nullptr;
};

// How long a call took.
template <typename F>
std::chrono::milliseconds timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace serialmod
