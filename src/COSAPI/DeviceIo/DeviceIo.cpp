#include "DeviceIo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr size_t NO_SLOT = DEV_TYPE_SLOTS;

// Guards the table's slots against a device type added or deleted while
// another thread enumerates or connects. It is held only to read or change a
// slot, never while a transport runs, so an enumerator or a connect entry may
// itself add or delete device types.
std::mutex s_tableMutex;

// The lists that DeviceIo_AddUserDeviceType copied, by slot. A connection
// opened through one shares its ownership, so that replacing or deleting
// the type does not free the entries under an open connection.
std::array<std::shared_ptr<const DevFuncList>, DEV_TYPE_SLOTS> s_userLists;

struct Slot {
    int32_t type = 0;
    const DevFuncList* list = nullptr;
    std::shared_ptr<const DevFuncList> owner;
};

// Caller holds s_tableMutex.
Slot readSlot(size_t slot) { return Slot{g_DevTypeList[slot], g_DevFuncLists[slot], s_userLists[slot]}; }

// The first slot from `first` on whose type is `type`; caller holds s_tableMutex.
size_t findSlot(int32_t type, size_t first) {
    for (size_t slot = first; slot < DEV_TYPE_SLOTS; ++slot) {
        if (g_DevTypeList[slot] == type) return slot;
    }
    return NO_SLOT;
}

Slot lockedReadSlot(size_t slot) {
    std::lock_guard<std::mutex> lock(s_tableMutex);
    return readSlot(slot);
}

// Walks the multi-string of one enumerator into the elements. `total` is the
// number of devices listed by the slots before. The buffer holds one zero
// byte beyond DEV_ENUM_BUFFER_SIZE, so every path ends inside it.
DevRet collectPaths(const char* buffer, size_t length, size_t number, int32_t type, DevEnumElement* elements,
                    size_t capacity, size_t total, bool& overflow) {
    const size_t end = std::min(length, DEV_ENUM_BUFFER_SIZE);
    size_t pos = 0;
    for (size_t k = 0; k < number; ++k) {
        const char* path = buffer + pos;
        const size_t pathLength = std::strlen(path);
        // A NULL array only counts: nothing is written, so nothing overflows.
        if (elements != nullptr) {
            const size_t i = total + k;
            if (i >= capacity) {
                overflow = true;
            } else if (!overflow) {
                if (pathLength >= DEV_PATH_SIZE) return DevRet::DEVNAME_TOO_LONG;
                DevEnumElement& element = elements[i];
                std::memset(&element, 0, sizeof element);
                std::memcpy(element.devName, path, pathLength + 1);
                element.devType = type;
            }
        }
        if (k + 1 < number) {
            pos += pathLength + 1;
            if (pos >= end) return DevRet::DEVNAME_PARSE_FAIL;
        }
    }
    return DevRet::OK;
}

}  // namespace

DevRet DeviceIo_EnumDevice_Ex(void* filter, DevEnumElement* elements, size_t* count) {
    if (count == nullptr) return DevRet::ARGUMENTBAD;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[DEV_ENUM_BUFFER_SIZE + 1]);
    if (!buffer) return DevRet::HOST_MEMORY;

    const size_t capacity = *count;
    size_t total = 0;
    bool overflow = false;
    for (size_t slot = 0; slot < DEV_TYPE_SLOTS; ++slot) {
        const Slot s = lockedReadSlot(slot);
        if (s.list == nullptr || s.list->enumDevice == nullptr) continue;

        std::memset(buffer.get(), 0, DEV_ENUM_BUFFER_SIZE + 1);
        size_t length = DEV_ENUM_BUFFER_SIZE;
        size_t number = 0;
        // A transport that cannot list (no bus, no sysfs, a device gone)
        // drops only its own devices.
        if (s.list->enumDevice(filter, buffer.get(), &length, &number) != DevRet::OK) continue;
        if (number == 0) continue;
        if (length == 0) return DevRet::DEVNAME_PARSE_FAIL;

        const DevRet r = collectPaths(buffer.get(), length, number, s.type, elements, capacity, total, overflow);
        if (r != DevRet::OK) return r;
        total += number;
    }
    *count = total;
    return overflow ? DevRet::BUFFER_TOO_SMALL : DevRet::OK;
}

DevRet DeviceIo_Connect_Ex(const DevEnumElement* element, const _deviceContext* context, DevHandle** handleOut) {
    if (handleOut == nullptr) return DevRet::ARGUMENTBAD;
    *handleOut = nullptr;
    if (element == nullptr) return DevRet::ARGUMENTBAD;

    Slot s;
    {
        std::lock_guard<std::mutex> lock(s_tableMutex);
        const size_t slot = findSlot(element->devType, 0);
        if (slot == NO_SLOT) return DevRet::DEVTYPE_INVALID;
        s = readSlot(slot);
    }
    if (s.list == nullptr || s.list->connect == nullptr) return DevRet::DEV_FUNC_INVALID;
    // The transports read the path as text: it must end within its field.
    if (std::memchr(element->devName, '\0', DEV_PATH_SIZE) == nullptr) return DevRet::DEVNAME_TOO_LONG;

    std::unique_ptr<DevHandle> handle(new (std::nothrow) DevHandle{});
    if (!handle) return DevRet::HOST_MEMORY;
    const DevRet r = s.list->connect(element->devName, context, &handle->transportHandle);
    if (r != DevRet::OK) return r;

    handle->devType = static_cast<uint32_t>(element->devType);
    handle->funcList = s.list;
    handle->funcListOwner = std::move(s.owner);
    *handleOut = handle.release();
    return DevRet::OK;
}

DevRet DeviceIo_DisConnect_Ex(DevHandle* handle, const _deviceContext* context) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    if (handle->funcList == nullptr || handle->funcList->disConnect == nullptr) return DevRet::DEV_FUNC_INVALID;
    const DevRet r = handle->funcList->disConnect(handle->transportHandle, context);
    // After a failed close the caller keeps the handle, and with it the
    // transport's record, to try again.
    if (r == DevRet::OK) delete handle;
    return r;
}

DevRet DeviceIo_SendCmd_Ex(DevHandle* handle, const _deviceContext* context, const uint8_t* input,
                           size_t inputLength, uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    if (handle->funcList == nullptr || handle->funcList->sendCmd == nullptr) return DevRet::DEV_FUNC_INVALID;
    return handle->funcList->sendCmd(handle->transportHandle, context, input, inputLength, output, outputLength);
}

DevRet DeviceIo_Reset_Ex(DevHandle* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    if (handle == nullptr) return DevRet::ARGUMENTBAD;
    if (handle->funcList == nullptr || handle->funcList->reset == nullptr) return DevRet::DEV_FUNC_INVALID;
    return handle->funcList->reset(handle->transportHandle, context, output, outputLength);
}

DevRet DeviceIo_GetUserDevFuncList(int32_t deviceType, DevFuncList* listOut) {
    if (deviceType == 0) return DevRet::ARGUMENTBAD;
    std::lock_guard<std::mutex> lock(s_tableMutex);
    const size_t slot = findSlot(deviceType, DEV_USER_SLOT_FIRST);
    if (slot == NO_SLOT) return DevRet::DEVTYPE_INVALID;
    if (listOut == nullptr) return DevRet::OK;
    if (g_DevFuncLists[slot] == nullptr) return DevRet::DEV_FUNC_INVALID;
    *listOut = *g_DevFuncLists[slot];
    return DevRet::OK;
}

DevRet DeviceIo_AddUserDeviceType(int32_t deviceType, const DevFuncList* list) {
    if (deviceType == 0 || list == nullptr) return DevRet::ARGUMENTBAD;
    std::lock_guard<std::mutex> lock(s_tableMutex);
    size_t slot = findSlot(deviceType, DEV_USER_SLOT_FIRST);
    if (slot == NO_SLOT) slot = findSlot(0, DEV_USER_SLOT_FIRST);
    if (slot == NO_SLOT) return DevRet::DEVTYPE_INVALID;

    // The slot's previous list goes first: an earlier copy is released (a
    // built-in list is constant and only dropped from the slot), so that a
    // failed allocation leaves the slot without a list.
    g_DevFuncLists[slot] = nullptr;
    s_userLists[slot].reset();
    std::shared_ptr<const DevFuncList> copy;
    try {
        copy = std::make_shared<DevFuncList>(*list);
    } catch (const std::bad_alloc&) {
        return DevRet::HOST_MEMORY;
    }
    g_DevFuncLists[slot] = copy.get();
    s_userLists[slot] = std::move(copy);
    g_DevTypeList[slot] = deviceType;
    return DevRet::OK;
}

DevRet DeviceIo_DeleteUserDeviceType(int32_t deviceType) {
    if (deviceType == 0) return DevRet::ARGUMENTBAD;
    std::lock_guard<std::mutex> lock(s_tableMutex);
    const size_t slot = findSlot(deviceType, DEV_USER_SLOT_FIRST);
    if (slot == NO_SLOT) return DevRet::DEVTYPE_INVALID;
    g_DevTypeList[slot] = 0;
    g_DevFuncLists[slot] = nullptr;
    s_userLists[slot].reset();
    return DevRet::OK;
}
