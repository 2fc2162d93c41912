#pragma once
// A DeviceIo connection, through the dispatcher, to a device on the emulated
// USB bus as the function list of its device type enumerates it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DevTypeTable.h"
#include "DeviceIo.h"

namespace busdevice {

class Connection {
public:
    explicit Connection(int32_t deviceType) {
        const DevTypeRow* row = DevType_FindBuiltin(deviceType);
        if (row == nullptr || row->list == nullptr) return;
        std::vector<char> paths(DEV_ENUM_BUFFER_SIZE);
        size_t length = paths.size();
        size_t count = 0;
        if (row->list->enumDevice(nullptr, paths.data(), &length, &count) != DevRet::OK || count != 1) return;
        DevEnumElement element{};
        element.devType = deviceType;
        std::snprintf(element.devName, sizeof element.devName, "%s", paths.data());
        result = DeviceIo_Connect_Ex(&element, nullptr, &handle);
    }
    ~Connection() {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ready() const { return handle != nullptr && result == DevRet::OK; }

    DevHandle* handle = nullptr;
    DevRet result = DevRet::UNKOWN;
};

}  // namespace busdevice
