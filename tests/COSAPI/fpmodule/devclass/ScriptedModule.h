#pragma once
// A match-on-chip module with hand-written replies, behind the DeviceIo test
// device type under the device type of COS 194 (0x6a): every device command
// has a default reply of a healthy module, and a test replaces the replies it
// is about. The frames are the device side's own (VtrnModuleDevice), written
// apart from the host's codec.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "FacadeConnection.h"
#include "TestDevType.h"
#include "VtrnTestDevModel.h"

namespace devclass {

using Bytes = std::vector<uint8_t>;

// The device type the facade maps COS 194 to.
constexpr int32_t MOC_DEVICE_TYPE = 0x6a;
constexpr _COSAPI_COSTYPE MOC_COS_TYPE = 194;

// 0xA1 data: version bytes, capacity, first index, 32 serial bytes.
inline Bytes deviceInfoReply(Bytes version, uint8_t capacity, uint8_t firstIndex, const std::string& serial) {
    Bytes data = std::move(version);
    data.push_back(capacity);
    data.push_back(firstIndex);
    data.insert(data.end(), serial.begin(), serial.end());
    return data;
}

class ScriptedModule {
public:
    // Firmware line 1, revision 14: the link cipher and the product id read
    // from the module. Serial byte 22 is '0'.
    static constexpr const char* SERIAL = "VT209SCRIPTED0000000000000000042";

    ScriptedModule() {
        set(0xA1, 0x00, deviceInfoReply({0x00, 0x00, 0x00, 0x0E}, 40, 2, SERIAL));
        set(0xA7, 0x00, [] {
            Bytes d{0x02, 0x09};
            d.resize(64, 0x20);
            return d;
        }());
        const std::string version = "V3.1.69_01|";
        set(0xA9, 0x00, Bytes(version.begin(), version.end()));
        set(0xB1, 0x00, Bytes(16, 0x5A));
        set(0xB7, 0x00, {9});
        Bytes chip(32);
        for (size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<uint8_t>(0xC0 + i);
        set(0xFC, 0x00, chip);
        model = std::make_shared<vtrnemu::VtrnTestDevModel>(
            [this](const vtrnemu::ModuleCommand& c) { return answer(c); });
        devices.addDevice(PATH, model);
    }

    // The reply to a command from now on.
    void set(uint8_t cmd, uint8_t status, Bytes data = {}) {
        std::lock_guard<std::mutex> lock(m_mutex);
        vtrnemu::ModuleReply r;
        r.status = status;
        r.data = std::move(data);
        m_replies[cmd] = r;
    }
    // The command goes unanswered.
    void silence(uint8_t cmd) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[cmd] = vtrnemu::ModuleReply::nothing();
    }

    // The module commands received, in order.
    std::vector<vtrnemu::ModuleCommand> received() {
        return model->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.received; });
    }
    std::vector<uint8_t> codes() {
        std::vector<uint8_t> out;
        for (const auto& c : received()) out.push_back(c.cmd);
        return out;
    }
    void forget() {
        model->withDevice([](vtrnemu::VtrnModuleDevice& d) { d.received.clear(); });
    }

    _COSAPI_ENUM_ELEMENT element(_COSAPI_COSTYPE cosType = MOC_COS_TYPE) const {
        _COSAPI_ENUM_ELEMENT e{};
        e.cosType = cosType;
        const DevEnumElement d = devices.element(PATH);
        std::copy(std::begin(d.devName), std::end(d.devName), std::begin(e.devName));
        return e;
    }

    static constexpr const char* PATH = "scripted0";

private:
    vtrnemu::ModuleReply answer(const vtrnemu::ModuleCommand& c) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_replies.find(c.cmd);
        if (it != m_replies.end()) return it->second;
        vtrnemu::ModuleReply unknown;
        unknown.status = 0xFC;
        return unknown;
    }

    // Declared before the device, which answers through them.
    std::mutex m_mutex;
    std::map<uint8_t, vtrnemu::ModuleReply> m_replies;

public:
    testdev::TestDeviceType devices{MOC_DEVICE_TYPE};
    std::shared_ptr<vtrnemu::VtrnTestDevModel> model;
};

}  // namespace devclass
