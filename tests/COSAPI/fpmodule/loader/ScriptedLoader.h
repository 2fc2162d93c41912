#pragma once
// A loader with hand-written replies behind the DeviceIo test device type,
// from the device's side of the wire: each write of the host is answered by
// a function of the bytes written, and the answer waits for the host's next
// read. Framed loaders take "VTRN" 0xC0 frames (big-endian length, APDU) and
// answer with the reply data and the status word in the same frame; raw
// loaders (the boot loader) see and answer bare bytes.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "DevCommon.h"
#include "TestDevType.h"

namespace loadertest {

using Bytes = std::vector<uint8_t>;

class ScriptedLoader : public testdev::DeviceModel {
public:
    // Returns the bytes to send back (for framed loaders: reply data and
    // status word, unframed).
    using Answer = std::function<Bytes(const Bytes& request)>;

    ScriptedLoader(bool framed, Answer answer) : m_framed(framed), m_answer(std::move(answer)) {}

    DevRet exchange(const testdev::Exchange& ex, Bytes& reply) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ex.mode == DEV_MODE_SEND || (ex.mode != DEV_MODE_RECEIVE && !ex.request.empty())) {
            Bytes request = ex.request;
            if (m_framed) {
                static const Bytes header = {'V', 'T', 'R', 'N', 0xC0};
                if (request.size() < 7 || !std::equal(header.begin(), header.end(), request.begin())) {
                    return DevRet::COMMUNICATE_FAIL;
                }
                const size_t n = static_cast<size_t>(request[5]) << 8 | request[6];
                if (request.size() != 7 + n) return DevRet::COMMUNICATE_FAIL;
                request.erase(request.begin(), request.begin() + 7);
            }
            m_requests.push_back(request);
            Bytes answer = m_answer(request);
            if (m_framed) {
                Bytes framed = {'V', 'T', 'R', 'N', 0xC0, static_cast<uint8_t>(answer.size() >> 8),
                                static_cast<uint8_t>(answer.size())};
                framed.insert(framed.end(), answer.begin(), answer.end());
                answer.swap(framed);
            }
            m_pending.push_back(answer);
            if (ex.mode == DEV_MODE_SEND) return DevRet::OK;
        }
        if (m_pending.empty()) return DevRet::TIMEOUT;
        reply = m_pending.front();
        m_pending.pop_front();
        return DevRet::OK;
    }

    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    const bool m_framed;
    const Answer m_answer;
    std::mutex m_mutex;
    std::deque<Bytes> m_pending;
    std::vector<Bytes> m_requests;
};

// A scripted loader listed under a device type, with the facade's element
// for a COS type of that device type.
class ScriptedLoaderDevice {
public:
    ScriptedLoaderDevice(int32_t deviceType, bool framed, ScriptedLoader::Answer answer)
        : devices(deviceType), model(std::make_shared<ScriptedLoader>(framed, std::move(answer))) {
        devices.addDevice(PATH, model);
    }

    _COSAPI_ENUM_ELEMENT element(_COSAPI_COSTYPE cosType) const {
        _COSAPI_ENUM_ELEMENT e{};
        e.cosType = cosType;
        const DevEnumElement d = devices.element(PATH);
        std::copy(std::begin(d.devName), std::end(d.devName), std::begin(e.devName));
        return e;
    }

    static constexpr const char* PATH = "scriptedloader0";
    testdev::TestDeviceType devices;
    std::shared_ptr<ScriptedLoader> model;
};

// Progress reports as a callback hears them.
struct ProgressLog {
    std::vector<size_t> values;
    static void record(void* argument, size_t percent) {
        static_cast<ProgressLog*>(argument)->values.push_back(percent);
    }
};

}  // namespace loadertest
