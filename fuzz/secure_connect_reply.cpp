// Replies of a secure-connection module as its class reads them, through
// the real USB WBF transport and DeviceIo: the connect reply split into its
// fields (plain and scrambled), the reconnect MAC, the enrolment nonce, the
// identification's identity and MAC, and the secure list. The module sits
// behind the DeviceIo test device type and frames its answers as the
// emulated module does ("VTRN" frames around module packets).
//
// Input: the operation byte, then the module's answers in the order of its
// commands, each a two-byte length, the status byte and that many data
// bytes. When they run out the module answers with a failure status.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "COSAPIRecord.h"
#include "FPAPI_WBFMOCSecureFPModule.h"
#include "VtrnFrameDevice.h"
#include "fuzz_device.h"
#include "fuzz_quiet.h"

namespace {

// The module's answers, taken off the input command by command.
class Script {
public:
    void reset(const uint8_t* data, size_t size) {
        m_data = data;
        m_size = size;
    }
    vtrnemu::ModuleReply next() {
        vtrnemu::ModuleReply r;
        if (m_size < 3) {
            r.status = 0x01;
            return r;
        }
        size_t n = static_cast<size_t>(m_data[0]) << 8 | m_data[1];
        r.status = m_data[2];
        m_data += 3;
        m_size -= 3;
        if (n > m_size) n = m_size;
        r.data.assign(m_data, m_data + n);
        m_data += n;
        m_size -= n;
        return r;
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// The device side behind DeviceIo: a fresh framing module per input (it
// keeps what it received), its answers queued for the host's reads; a read
// with nothing queued times out at once instead of waiting.
class Model : public testdev::DeviceModel {
public:
    void reset(Script* script) {
        m_module.reset(new vtrnemu::VtrnModuleDevice([script](const vtrnemu::ModuleCommand&) { return script->next(); }));
        m_pending.clear();
    }
    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override {
        switch (exchange.mode) {
        case DEV_MODE_SEND:
            for (auto& answer : m_module->onHostWrite(exchange.request)) m_pending.push_back(std::move(answer));
            return DevRet::OK;
        case DEV_MODE_RECEIVE_INTERRUPT:
            reply = {0x01};
            return DevRet::OK;
        case DEV_MODE_RECEIVE:
            if (m_pending.empty()) return DevRet::TIMEOUT;
            reply = std::move(m_pending.front());
            m_pending.pop_front();
            return DevRet::OK;
        default:
            return DevRet::CALL_NOT_SUPPORTED;
        }
    }

private:
    std::unique_ptr<vtrnemu::VtrnModuleDevice> m_module;
    std::deque<std::vector<uint8_t>> m_pending;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtfuzz::quietSyslog();
    auto& line = vtfuzz::DeviceBehindDeviceIo<Model>::get();
    if (line.handle() == nullptr) return 0;
    const uint8_t op = data[0];
    static Script script;
    script.reset(data + 1, size - 1);
    line.model().reset(&script);

    static BaseAPIEx_WBFKey transport(0);
    FPAPI_WBFMOCSecureFPModule module(&transport);
    void* dev = line.handle();
    _cosDeviceContext ctx = line.context();
    static const uint8_t nonce[32] = {1, 2, 3};
    static const uint8_t key[65] = {4};
    _COSAPI_SDCP_Handshake_Host* host = nullptr;
    COSAPI_SDCP_Handshake_Host_New(nonce, sizeof nonce, key, sizeof key, &host);
    module.set_cert_protect(dev, &ctx, (op & 0x80) != 0);
    _COSAPI_SDCP_Handshake_Device* device = nullptr;
    const COSRet connected = module.connect_secure(dev, &ctx, host, &device);
    COSAPI_SDCP_Handshake_Device_Free(&device);
    COSAPI_SDCP_Handshake_Host_Free(&host);
    if (connected == COSRet::OK) {
        switch (op % 5) {
        case 0: {
            _COSAPI_SDCP_Reconnect_Host* again = nullptr;
            COSAPI_SDCP_Reconnect_Host_New(nonce, sizeof nonce, &again);
            _COSAPI_SDCP_Reconnect_Device* answer = nullptr;
            module.reconnect_secure(dev, &ctx, again, &answer);
            COSAPI_SDCP_Reconnect_Device_Free(&answer);
            COSAPI_SDCP_Reconnect_Host_Free(&again);
            break;
        }
        case 1: {
            _COSAPI_DATA_BLOB* blob = nullptr;
            module.enroll_begin(dev, &ctx, &blob);
            COSAPI_DataBlob_Free(&blob);
            break;
        }
        case 2: {
            _COSAPI_DATA_BLOB* in = nullptr;
            COSAPI_DataBlob_New(&in);
            if (in != nullptr) COSAPI_DataBlob_Set(in, nonce, sizeof nonce);
            _COSAPI_DATA_BLOB* identity = nullptr;
            _COSAPI_DATA_BLOB* mac = nullptr;
            module.identify_confirm(dev, &ctx, in, &identity, &mac);
            COSAPI_DataBlob_Free(&identity);
            COSAPI_DataBlob_Free(&mac);
            COSAPI_DataBlob_Free(&in);
            break;
        }
        default: {
            const auto type = static_cast<_COSAPI_SDCP_SecureFingerType>(1 + (op >> 3) % 3);
            size_t count = 0;
            if (module.get_secure_fp_list(dev, &ctx, type, nullptr, &count) == COSRet::OK && count <= 4096) {
                std::vector<_COSAPI_FPRecord> records(count + 1);
                for (auto& r : records) COSAPI_InitFPRecord(&r);
                if (op & 0x40) COSAPI_InitFPRecord_Data(&records[0], nonce, 4);
                module.get_secure_fp_list(dev, &ctx, type, records.data(), &count);
                for (auto& r : records) COSAPI_FreeFPRecord(&r);
            }
            break;
        }
        }
    }
    return 0;
}
