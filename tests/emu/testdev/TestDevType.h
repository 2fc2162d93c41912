#pragma once
// A device type for tests: in-process devices behind the real DeviceIo
// dispatcher.
//
// A TestDeviceType registers itself through DeviceIo_AddUserDeviceType. Its
// enumerator lists the devices added to it (by path, in the order added), its
// connect opens one of them, and every exchange of a connection goes to the
// device's model, which speaks the device side: it sees the bytes the host
// wrote and the host's device context, and answers with the bytes the host
// reads or with a DeviceIo code.
//
//     testdev::TestDeviceType devices;                       // type 0x7e01
//     auto module = std::make_shared<MyModuleModel>();
//     devices.addDevice("module0", module);
//     DevEnumElement element = devices.element("module0");
//     DevHandle* handle = nullptr;
//     DeviceIo_Connect_Ex(&element, nullptr, &handle);       // module->onConnect
//     DeviceIo_SendCmd_Ex(handle, &ctx, frame, n, out, &len);  // module->exchange
//
// Types that the built-in table already holds can be put behind models too,
// as long as their row lies in the run-time range (slot 32 on): the row's
// list is replaced while the object lives and put back (as a copy) when it
// goes, so the facade's COS-type mapping sees a real device type. Built-in
// types of the lower slots cannot be replaced (connections keep using the
// lower slot); registering one fails with DEVTYPE_INVALID.
//
// Transfer rules of the test transport:
// - The reply a model returns is delivered only when the host passed an
//   output length. A reply longer than the host's capacity (a NULL output
//   counts as capacity 0) gives BUFFER_TOO_SMALL with the reply's length in
//   the output length, and the reply is dropped, as on the USB transports.
// - A model's failure code goes to the host unchanged, and the output length
//   is left as the host passed it.
// - The model is called without any lock of this library held; a model that
//   several host threads reach at once serialises itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DevCommon.h"

namespace testdev {

// One exchange as the device sees it.
struct Exchange {
    std::string path;                // the device's path
    const _deviceContext* context;   // as the host handed it to DeviceIo; may be NULL
    uint32_t mode;                   // the context's transfer mode, 0 without a context
    std::vector<uint8_t> request;    // the bytes written (empty when none)
    bool wantsReply;                 // the host passed an output length
    size_t replyCapacity;            // the host's output capacity (0 without output)
};

class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // The host opens or closes the device; a failure code fails the call (a
    // failed close keeps the connection open).
    virtual DevRet onConnect(const _deviceContext* context) {
        (void)context;
        return DevRet::OK;
    }
    virtual DevRet onDisconnect(const _deviceContext* context) {
        (void)context;
        return DevRet::OK;
    }
    // Answers one exchange: fill `reply` with the bytes the host reads and
    // return OK, or return a DeviceIo failure.
    virtual DevRet exchange(const Exchange& exchange, std::vector<uint8_t>& reply) = 0;
    // The reset entry (a reader's answer to reset); no answer by default.
    virtual DevRet onReset(const _deviceContext* context, std::vector<uint8_t>& answer) {
        (void)context;
        (void)answer;
        return DevRet::OK;
    }
};

// A model made of one function, for tests that need no device state.
class FunctionModel : public DeviceModel {
public:
    using Fn = std::function<DevRet(const Exchange&, std::vector<uint8_t>&)>;
    explicit FunctionModel(Fn fn) : m_fn(std::move(fn)) {}
    DevRet exchange(const Exchange& exchange, std::vector<uint8_t>& reply) override {
        return m_fn(exchange, reply);
    }

private:
    Fn m_fn;
};

class TestDeviceType {
public:
    static constexpr int32_t DEFAULT_TYPE = 0x7e01;
    // How many test device types may be registered at once.
    static constexpr size_t MAX_TYPES = 4;

    explicit TestDeviceType(int32_t type = DEFAULT_TYPE);
    ~TestDeviceType();
    TestDeviceType(const TestDeviceType&) = delete;
    TestDeviceType& operator=(const TestDeviceType&) = delete;

    int32_t type() const { return m_type; }
    // The result of the registration: OK, or why the type is not in the
    // table (no free slot, MAX_TYPES reached, a built-in type below slot 32).
    DevRet registration() const { return m_registration; }
    // The entries the type was registered with.
    const DevFuncList& functionList() const { return m_list; }

    // Lists a device under `path`, answered by `model`. Adding a path again
    // replaces its model for later connections.
    void addDevice(const std::string& path, std::shared_ptr<DeviceModel> model);
    void removeDevice(const std::string& path);

    // Makes the enumerator report exactly these bytes as its multi-string,
    // with `count` paths and the given code, whatever devices are added: for
    // malformed lists and failing enumerators. The reported length is the
    // number of bytes.
    void setRawEnumeration(std::string bytes, size_t count, DevRet code = DevRet::OK);
    void clearRawEnumeration();

    // Connections of this type that are open now.
    size_t openConnections() const;

    // An element for DeviceIo_Connect_Ex: this type and the path.
    DevEnumElement element(const std::string& path) const;

    struct State;

private:
    int32_t m_type;
    size_t m_index;
    DevRet m_registration = DevRet::DEVTYPE_INVALID;
    DevFuncList m_list{};
    // The list a built-in row of the run-time range had before (restored on
    // destruction).
    bool m_replacedBuiltin = false;
    DevFuncList m_builtinList{};
    std::shared_ptr<State> m_state;
};

}  // namespace testdev
