/*
 * Lets tests plug fake device types into the device I/O layer, with scripted models behind the
 * same function lists as real transports. Each TestDeviceType owns a shared State: the devices by
 * path, an optional raw enumeration override and an open-connection count. It places that State in
 * one of MAX_TYPES registry slots, and the slot index is built into template entry points so plain
 * function pointers can find it. Enumerate lists the paths. Connect looks up the model, calls
 * onConnect and hands back a heap Connection, which send, reset and disconnect use until
 * disconnect deletes it. The destructor restores or removes the registration and then frees the
 * slot.
 */
#include "TestDevType.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "DevTypeTable.h"
#include "DeviceIo.h"

namespace testdev {

// Shared by the owning TestDeviceType, its registry slot and every Connection. mutex guards
// devices and the raw fields, while open is atomic and changes outside the lock.
struct TestDeviceType::State {
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::shared_ptr<DeviceModel>>> devices;
    bool raw = false;
    std::string rawBytes;
    size_t rawCount = 0;
    DevRet rawCode = DevRet::OK;
    std::atomic<size_t> open{0};

    // Returns a copy of the shared_ptr, so the model stays alive after the lock is released even
    // if removeDevice erases its entry.
    std::shared_ptr<DeviceModel> find(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& device : devices) {
            if (device.first == path) return device.second;
        }
        return nullptr;
    }
};

namespace {

using State = TestDeviceType::State;

// The function lists carry no argument that tells the types apart, so each
// registered type gets entries of its own index that find its state here.
std::mutex s_registryMutex;
// An empty slot is free. stateAt hands out a copy, so an entry point keeps the State alive while
// its type is being destroyed.
std::array<std::shared_ptr<State>, TestDeviceType::MAX_TYPES> s_registry;

std::shared_ptr<State> stateAt(size_t index) {
    std::lock_guard<std::mutex> lock(s_registryMutex);
    return s_registry[index];
}

// The transport record of one open connection. It holds the state and the
// model, so a connection stays usable after its type is unregistered.
struct Connection {
    std::shared_ptr<State> state;
    std::string path;
    std::shared_ptr<DeviceModel> model;
};

// A null outputLength means the caller wants no reply, so the reply is dropped and OK returned. A
// null output counts as zero capacity. For example, a 10-byte reply with output null sets the
// length to 10 and returns BUFFER_TOO_SMALL.
DevRet deliver(const std::vector<uint8_t>& reply, uint8_t* output, size_t* outputLength) {
    if (outputLength == nullptr) return DevRet::OK;
    const size_t capacity = output != nullptr ? *outputLength : 0;
    if (reply.size() > capacity) {
        *outputLength = reply.size();
        return DevRet::BUFFER_TOO_SMALL;
    }
    if (!reply.empty()) std::memcpy(output, reply.data(), reply.size());
    *outputLength = reply.size();
    return DevRet::OK;
}

// The list is each path followed by a NUL, plus one closing NUL when there is at least one path.
// Paths "a" and "bc" give "a\0bc\0\0", 6 bytes, count 2; no devices give an empty list. The list
// is built under the lock and copied out after it is released. Unlike deliver, a null buffer is a
// size query that returns OK.
DevRet enumerate(size_t index, char* buffer, size_t* bufferLength, size_t* count) {
    if (bufferLength == nullptr || count == nullptr) return DevRet::ARGUMENTBAD;
    const std::shared_ptr<State> state = stateAt(index);
    if (!state) return DevRet::ENUM_FAIL;

    std::string list;
    size_t number = 0;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->raw) {
            // A raw error code returns before count or bufferLength is written.
            if (state->rawCode != DevRet::OK) return state->rawCode;
            list = state->rawBytes;
            number = state->rawCount;
        } else {
            for (const auto& device : state->devices) {
                list += device.first;
                list += '\0';
            }
            number = state->devices.size();
            if (number != 0) list += '\0';
        }
    }
    *count = number;
    if (buffer == nullptr) {
        *bufferLength = list.size();
        return DevRet::OK;
    }
    if (*bufferLength < list.size()) {
        *bufferLength = list.size();
        return DevRet::BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, list.data(), list.size());
    *bufferLength = list.size();
    return DevRet::OK;
}

DevRet connect(size_t index, const char* path, const _deviceContext* context, void** transportHandleOut) {
    if (path == nullptr || transportHandleOut == nullptr) return DevRet::ARGUMENTBAD;
    const std::shared_ptr<State> state = stateAt(index);
    if (!state) return DevRet::CONNECT_FAIL;
    std::shared_ptr<DeviceModel> model = state->find(path);
    if (!model) return DevRet::CONNECT_FAIL;

    // onConnect runs before the allocation. If the allocation fails, onDisconnect undoes it, so
    // the model sees balanced calls, and open rises only on success.
    const DevRet r = model->onConnect(context);
    if (r != DevRet::OK) return r;
    Connection* connection = new (std::nothrow) Connection{state, path, model};
    if (connection == nullptr) {
        model->onDisconnect(context);
        return DevRet::HOST_MEMORY;
    }
    ++state->open;
    *transportHandleOut = connection;
    return DevRet::OK;
}

template <size_t Index>
DevRet enumEntry(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    (void)filter;
    return enumerate(Index, buffer, bufferLength, count);
}

template <size_t Index>
DevRet connectEntry(const char* path, const _deviceContext* context, void** transportHandleOut) {
    return connect(Index, path, context, transportHandleOut);
}

// If onDisconnect fails, the handle survives and open is unchanged. After success the handle is
// deleted and must not be used again.
DevRet disconnectEntry(void* transportHandle, const _deviceContext* context) {
    Connection* connection = static_cast<Connection*>(transportHandle);
    if (connection == nullptr) return DevRet::ARGUMENTBAD;
    const DevRet r = connection->model->onDisconnect(context);
    if (r != DevRet::OK) return r;
    --connection->state->open;
    delete connection;
    return DevRet::OK;
}

DevRet sendEntry(void* transportHandle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                 uint8_t* output, size_t* outputLength) {
    const Connection* connection = static_cast<const Connection*>(transportHandle);
    if (connection == nullptr) return DevRet::ARGUMENTBAD;
    // The mode is 0 without a context, and the input is copied. The model learns whether a reply
    // is wanted and how much room there is, which is 0 when output is null. A model error returns
    // with output untouched.
    Exchange exchange{connection->path,
                      context,
                      context != nullptr ? context->mode : 0,
                      input != nullptr ? std::vector<uint8_t>(input, input + inputLength) : std::vector<uint8_t>{},
                      outputLength != nullptr,
                      outputLength != nullptr && output != nullptr ? *outputLength : 0};
    std::vector<uint8_t> reply;
    const DevRet r = connection->model->exchange(exchange, reply);
    if (r != DevRet::OK) return r;
    return deliver(reply, output, outputLength);
}

DevRet resetEntry(void* transportHandle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    const Connection* connection = static_cast<const Connection*>(transportHandle);
    if (connection == nullptr) return DevRet::ARGUMENTBAD;
    std::vector<uint8_t> answer;
    // The reset answer goes back under the same buffer rules as a send reply.
    const DevRet r = connection->model->onReset(context, answer);
    if (r != DevRet::OK) return r;
    return deliver(answer, output, outputLength);
}

template <size_t... Index>
constexpr std::array<DevFuncList, sizeof...(Index)> makeLists(std::index_sequence<Index...>) {
    // Only the enumerate and connect entries depend on the index. The other three find their State
    // through the Connection that connect created.
    return {{DevFuncList{enumEntry<Index>, connectEntry<Index>, disconnectEntry, sendEntry, resetEntry}...}};
}

constexpr std::array<DevFuncList, TestDeviceType::MAX_TYPES> kLists =
    makeLists(std::make_index_sequence<TestDeviceType::MAX_TYPES>{});

}  // namespace

// m_index equal to MAX_TYPES marks a type that holds no registry slot.
TestDeviceType::TestDeviceType(int32_t type)
    : m_type(type), m_index(MAX_TYPES), m_state(std::make_shared<State>()) {
    // A built-in type below the run-time range would get a second row that
    // connections never reach.
    const DevTypeRow* builtin = DevType_FindBuiltin(type);
    if (builtin != nullptr && static_cast<size_t>(builtin - g_DevTypeRows) < DEV_USER_SLOT_FIRST) return;

    {
        std::lock_guard<std::mutex> lock(s_registryMutex);
        // Takes the first free slot. When all MAX_TYPES slots are taken, the type stays
        // unregistered and no list is added.
        for (size_t i = 0; i < MAX_TYPES; ++i) {
            if (!s_registry[i]) {
                s_registry[i] = m_state;
                m_index = i;
                break;
            }
        }
    }
    if (m_index == MAX_TYPES) return;
    m_list = kLists[m_index];

    // A type that the run-time range holds already gets its list back at the
    // end; a row without a list comes back with empty entries, which the
    // dispatcher treats alike.
    if (DeviceIo_GetUserDevFuncList(type, nullptr) == DevRet::OK) {
        m_replacedBuiltin = true;
        DeviceIo_GetUserDevFuncList(type, &m_builtinList);
    }
    m_registration = DeviceIo_AddUserDeviceType(type, &m_list);
    // A failed add frees the slot again so another type can use it.
    if (m_registration != DevRet::OK) {
        std::lock_guard<std::mutex> lock(s_registryMutex);
        s_registry[m_index].reset();
        m_index = MAX_TYPES;
    }
}

// The function list is restored or deleted before the slot is freed. Open Connections keep their
// State through their own shared_ptr.
TestDeviceType::~TestDeviceType() {
    if (m_registration == DevRet::OK) {
        if (m_replacedBuiltin) {
            DeviceIo_AddUserDeviceType(m_type, &m_builtinList);
        } else {
            DeviceIo_DeleteUserDeviceType(m_type);
        }
    }
    if (m_index < MAX_TYPES) {
        std::lock_guard<std::mutex> lock(s_registryMutex);
        s_registry[m_index].reset();
    }
}

void TestDeviceType::addDevice(const std::string& path, std::shared_ptr<DeviceModel> model) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A path already present keeps its position and gets the new model, so enumeration order stays
    // the order of first addition.
    for (auto& device : m_state->devices) {
        if (device.first == path) {
            device.second = std::move(model);
            return;
        }
    }
    m_state->devices.emplace_back(path, std::move(model));
}

void TestDeviceType::removeDevice(const std::string& path) {
    // Connections already open on the path keep their own reference to the model.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto& devices = m_state->devices;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if (it->first == path) {
            devices.erase(it);
            return;
        }
    }
}

void TestDeviceType::setRawEnumeration(std::string bytes, size_t count, DevRet code) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The device list is left as it is and reappears after clearRawEnumeration. Until then,
    // enumeration returns exactly these bytes, count and code.
    m_state->raw = true;
    m_state->rawBytes = std::move(bytes);
    m_state->rawCount = count;
    m_state->rawCode = code;
}

void TestDeviceType::clearRawEnumeration() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->raw = false;
}

// Connections made by connect, less those closed by a successful disconnect.
size_t TestDeviceType::openConnections() const { return m_state->open.load(); }

DevEnumElement TestDeviceType::element(const std::string& path) const {
    DevEnumElement element{};
    element.devType = m_type;
    // At most DEV_PATH_SIZE - 1 bytes are copied into the zero-initialised element, so a longer
    // path is cut.
    std::strncpy(element.devName, path.c_str(), DEV_PATH_SIZE - 1);
    return element;
}

}  // namespace testdev
