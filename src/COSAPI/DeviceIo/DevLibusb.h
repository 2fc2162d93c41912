#pragma once
// What the libusb transports (USB WBF, HID, CCID, Bulk-Only) do alike: own
// libusb objects, list the devices of a fresh context, name an interface by
// its path, tell endpoint kinds apart, take the VID:PID pairs of a device
// type from the table, list the paths of the matching devices and take an
// interface over from a kernel driver.
//
// Each transport keeps its own table from libusb results to DeviceIo codes;
// the helpers that report a libusb failure take that table as a function.
#include <libusb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DevCommon.h"

// A transport's mapping of libusb results to DeviceIo codes.
using DevLibusb_MapFn = DevRet (*)(int libusbResult);

// One row of a transport's table from libusb results to DeviceIo codes; a
// result the table does not hold is UNKOWN.
struct DevLibusb_ResultRow {
    int libusbResult;
    DevRet code;
};
template <size_t N>
DevRet DevLibusb_MapResult(const DevLibusb_ResultRow (&table)[N], int libusbResult) {
    for (const DevLibusb_ResultRow& row : table) {
        if (row.libusbResult == libusbResult) return row.code;
    }
    return DevRet::UNKOWN;
}

// Endpoint kinds and directions, as the descriptors give them.
inline bool DevLibusb_IsInterrupt(const libusb_endpoint_descriptor& ep) {
    return (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_INTERRUPT;
}
inline bool DevLibusb_IsBulk(const libusb_endpoint_descriptor& ep) {
    return (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
}
inline bool DevLibusb_IsIn(uint8_t endpointAddress) {
    return (endpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
}

// Whether the descriptor carries one of the n VID:PID pairs.
bool DevLibusb_HasPair(const libusb_device_descriptor& descriptor, const uint16_t* vendorIds,
                       const uint16_t* productIds, size_t n);

struct DevLibusb_ContextDeleter {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
struct DevLibusb_DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
struct DevLibusb_HandleDeleter {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
struct DevLibusb_ConfigDeleter {
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};
using DevLibusb_Context = std::unique_ptr<libusb_context, DevLibusb_ContextDeleter>;
using DevLibusb_DeviceList = std::unique_ptr<libusb_device*, DevLibusb_DeviceListDeleter>;
using DevLibusb_Handle = std::unique_ptr<libusb_device_handle, DevLibusb_HandleDeleter>;
using DevLibusb_Config = std::unique_ptr<libusb_config_descriptor, DevLibusb_ConfigDeleter>;

// A libusb context of its own and the devices it sees.
struct DevLibusb_Listing {
    DevLibusb_Context context;
    DevLibusb_DeviceList list;
    ssize_t size = 0;

    libusb_device* at(ssize_t i) const { return list.get()[i]; }
};

// Creates a context and lists its devices; a failed init is mapped, a failed
// listing is ENUM_FAIL.
DevRet DevLibusb_ListDevices(DevLibusb_Listing& out, DevLibusb_MapFn map);

// Hands the listing's context over to a connection that keeps it. The device
// list is freed first: it must not outlive its context, which the connection
// may exit on a failure while the listing still exists. An open handle keeps
// its own device.
DevLibusb_Context DevLibusb_TakeContext(DevLibusb_Listing& listing);

// Configuration descriptor 0 of a device.
DevRet DevLibusb_ReadConfig(libusb_device* device, DevLibusb_Config& out, DevLibusb_MapFn map);

// The path "%04x:%04x:%02x" (bus number, device address, interface number).
// A NULL length gives ARGUMENTBAD; a NULL buffer only reports the length
// with its NUL; a capacity below it gives BUFFER_TOO_SMALL. The length is
// set to the needed length in every other case.
DevRet DevLibusb_MakePath(libusb_device* device, uint8_t interfaceNumber, char* buffer, size_t* lengthInOut);

// The VID:PID pairs that the table's row of a function list accepts, its id
// ranges spelt out; false when no row has that list.
bool DevLibusb_RowPairs(const char* listName, std::vector<uint16_t>& vendorIds, std::vector<uint16_t>& productIds);

// Whether a transport serves an interface's alternate setting.
using DevLibusb_SettingFn = bool (*)(const libusb_interface_descriptor& setting);

// One device of a listing: whether it is one of the pairs, and which of its
// interfaces the transport would serve.
struct DevLibusb_EnumRules {
    const uint16_t* vendorIds;
    const uint16_t* productIds;
    size_t pairCount;
    // OK when the descriptor carries one of the pairs; NULL: no pair check.
    DevRet (*checkIds)(const libusb_device_descriptor* descriptor, const uint16_t* vendorIds,
                       const uint16_t* productIds, size_t pairCount);
    // The interface class whose first alternate setting names the device
    // (unless acceptsSetting is set).
    uint8_t interfaceClass;
    DevLibusb_MapFn map;
    // False: a device yields the path of its first interface of the class.
    // True: every interface of the device with a setting of the class yields
    // a path (the first such setting of each interface names it).
    bool everyInterface = false;
    // Writes the path of one interface, with the size-query and capacity rule
    // of DevLibusb_MakePath; NULL: DevLibusb_MakePath with the setting's
    // interface number.
    DevRet (*makePath)(libusb_device* device, const libusb_interface_descriptor& setting, char* buffer,
                       size_t* lengthInOut) = nullptr;
    // OK when the descriptor is one the transport serves, beside the pair
    // check; NULL: no such check.
    DevRet (*checkDevice)(const libusb_device_descriptor* descriptor) = nullptr;
    // The settings the transport serves, where the interface class alone
    // does not tell them (a subclass and protocol too); NULL: the class.
    DevLibusb_SettingFn acceptsSetting = nullptr;
};

// Lists, in device-list order, the paths of the interfaces of the given
// class of every device the rules accept (see everyInterface), as a
// multi-string (each path and its NUL, then one more NUL when a path was
// written). A device without such an interface is passed over. A NULL buffer
// asks for the size; a short one gives BUFFER_TOO_SMALL with the size.
// *count receives the number of paths.
DevRet DevLibusb_EnumPaths(const DevLibusb_EnumRules& rules, char* buffer, size_t* bufferLength, size_t* count);

// The first alternate setting of the interface class whose path (see
// DevLibusb_MakePath) is `path`; NULL when the device has none.
const libusb_interface_descriptor* DevLibusb_SettingOfPath(libusb_device* device,
                                                           const libusb_config_descriptor& config,
                                                           uint8_t interfaceClass, const char* path);
// The same for the first alternate setting the transport serves.
const libusb_interface_descriptor* DevLibusb_SettingOfPath(libusb_device* device,
                                                           const libusb_config_descriptor& config,
                                                           DevLibusb_SettingFn accepts, const char* path);

// The device's descriptor, its configuration and the setting of the given
// interface class named by `path`: ARGUMENTBAD for a NULL device or an empty
// path, the mapped failure of a descriptor read, ENUM_FAIL when the device
// has no interface or none of the path.
DevRet DevLibusb_PathSetting(libusb_device* device, const char* path, uint8_t interfaceClass, DevLibusb_MapFn map,
                             libusb_device_descriptor& descriptor, DevLibusb_Config& config,
                             const libusb_interface_descriptor*& setting);

// Opens the first device of a listing that `matches` accepts. A device that
// libusb cannot open (NOT_SUPPORTED) is passed over; another open error ends
// the search with its mapped code; no device opened is UNKOWN.
template <typename Matches>
DevRet DevLibusb_OpenFirst(const DevLibusb_Listing& listing, Matches matches, DevLibusb_MapFn map,
                           DevLibusb_Handle& handleOut, libusb_device** deviceOut) {
    for (ssize_t i = 0; i < listing.size; ++i) {
        libusb_device* candidate = listing.at(i);
        if (!matches(candidate)) continue;
        libusb_device_handle* raw = nullptr;
        const int o = libusb_open(candidate, &raw);
        if (o == LIBUSB_ERROR_NOT_SUPPORTED) continue;
        if (o != LIBUSB_SUCCESS) return map(o);
        handleOut.reset(raw);
        if (deviceOut != nullptr) *deviceOut = candidate;
        return DevRet::OK;
    }
    return DevRet::UNKOWN;
}

// The time-out of a transfer: the context's when its flag is set, else 0 (no
// limit). A value beyond libusb's unsigned range waits as long as libusb can
// rather than wrapping to a short wait.
unsigned DevLibusb_TimeoutOf(const _deviceContext* context);

// Writes all of data to an OUT endpoint with synchronous transfers, each
// offering the bytes not yet accepted (a zero-length write is one
// zero-length transfer). The first transfer error ends it, mapped; a
// transfer that takes nothing of a non-empty rest is COMMUNICATE_FAIL, since
// the loop would otherwise never end.
DevRet DevLibusb_WriteAll(libusb_device_handle* handle, uint8_t endpoint, const uint8_t* data, size_t length,
                          unsigned timeout, DevLibusb_MapFn map);

// Claims an interface; when a kernel driver holds it (BUSY), detaches the
// driver and claims once more. Returns the libusb result of the last claim;
// *detachedOut receives the interface whose driver was detached, else
// `noneMarker`.
int DevLibusb_ClaimInterface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t noneMarker,
                             uint8_t* detachedOut);

// Releases an interface and gives a kernel driver that a claim detached
// (*detachedInOut not `noneMarker`) its interface back, whether or not the
// release succeeded, so that the driver is never lost. Returns the libusb
// result of the release, or of the attach when the release succeeded.
int DevLibusb_ReleaseInterface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t noneMarker,
                               uint8_t* detachedInOut);
