/*
 * Gives the libusb transports one implementation of their common steps, holding every libusb
 * object in a unique_ptr whose deleter frees it, so each early return releases what it acquired.
 * Enumeration runs through DevLibusb_EnumPaths: a fresh context and device list, the rules' id and
 * device checks, configuration 0, then one "bus:address:interface" path per served interface,
 * gathered in a work buffer and handed out by DevCommon_DeliverBytes. Connecting goes the other
 * way: DevLibusb_PathSetting rebuilds the same paths with DevLibusb_MakePath and compares each
 * with the one given.
 */
#include "DevLibusb.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "DevTypeTable.h"
#include "DeviceIo.h"

// The context goes into out as soon as it exists, so when the listing fails with ENUM_FAIL the
// listing's destructor still exits the context. out.list and out.size are set only once the list
// is known to be valid.
DevRet DevLibusb_ListDevices(DevLibusb_Listing& out, DevLibusb_MapFn map) {
    libusb_context* context = nullptr;
    const int r = libusb_init(&context);
    if (r != LIBUSB_SUCCESS) return map(r);
    out.context.reset(context);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context, &list);
    if (n < 0) return DevRet::ENUM_FAIL;
    out.list.reset(list);
    out.size = n;
    return DevRet::OK;
}

DevLibusb_Context DevLibusb_TakeContext(DevLibusb_Listing& listing) {
    listing.list.reset();
    // Zeroing size together with the list makes any later loop over this listing run no iterations
    // instead of indexing the freed array.
    listing.size = 0;
    return std::move(listing.context);
}

DevRet DevLibusb_ReadConfig(libusb_device* device, DevLibusb_Config& out, DevLibusb_MapFn map) {
    libusb_config_descriptor* config = nullptr;
    // The 0 is a configuration index, not a bConfigurationValue. Any setting pointer taken from
    // out stays valid only while out holds the descriptor.
    const int r = libusb_get_config_descriptor(device, 0, &config);
    if (r != LIBUSB_SUCCESS) return map(r);
    out.reset(config);
    return DevRet::OK;
}

DevRet DevLibusb_MakePath(libusb_device* device, uint8_t interfaceNumber, char* buffer, size_t* lengthInOut) {
    if (device == nullptr || lengthInOut == nullptr) return DevRet::ARGUMENTBAD;
    char scratch[DEV_PATH_SIZE];
    // Bus 1, address 5 and interface 2 give "0001:0005:02". Every field is a uint8_t and never
    // wider than its minimum width, so every path is exactly 12 characters and needed is always
    // 13.
    const int n = std::snprintf(scratch, sizeof scratch, "%04x:%04x:%02x", libusb_get_bus_number(device),
                                libusb_get_device_address(device), interfaceNumber);
    const size_t needed = static_cast<size_t>(n) + 1;
    if (buffer == nullptr) {
        *lengthInOut = needed;
        return DevRet::OK;
    }
    if (*lengthInOut < needed) {
        *lengthInOut = needed;
        return DevRet::BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, scratch, needed);
    *lengthInOut = needed;
    return DevRet::OK;
}

bool DevLibusb_RowPairs(const char* listName, std::vector<uint16_t>& vendorIds,
                        std::vector<uint16_t>& productIds) {
    // The first row whose list name matches ends the search. Its pairs are appended without
    // clearing the vectors, so any pairs already in them stay in front. vtr(0x0f31, 0x0f39) adds
    // nine entries to each vector.
    for (const DevTypeRow& row : g_DevTypeRows) {
        if (std::strcmp(row.listName, listName) != 0) continue;
        for (size_t i = 0; i < row.usbIds.count; ++i) {
            const DevIdRange& range = row.usbIds.ranges[i];
            // With a uint32_t counter, a range ending at 0xffff stops, where a uint16_t counter
            // would wrap to 0 and never pass the last id. A range whose first id is above its last
            // adds nothing.
            for (uint32_t pid = range.firstProductId; pid <= range.lastProductId; ++pid) {
                vendorIds.push_back(range.vendorId);
                productIds.push_back(static_cast<uint16_t>(pid));
            }
        }
        return true;
    }
    return false;
}

namespace {

// Whether the rules' transport serves the setting: its own test, or the class.
bool servesSetting(const DevLibusb_EnumRules& rules, const libusb_interface_descriptor& setting) {
    // When acceptsSetting is set, it replaces the class test, and interfaceClass goes unused here.
    return rules.acceptsSetting != nullptr ? rules.acceptsSetting(setting)
                                           : setting.bInterfaceClass == rules.interfaceClass;
}

// The first alternate setting of one interface the rules' transport serves;
// NULL when none.
const libusb_interface_descriptor* firstServedSetting(const libusb_interface& itf, const DevLibusb_EnumRules& rules) {
    // Only the first matching alternate setting is returned, so an interface with several served
    // settings still yields a single path.
    for (int a = 0; a < itf.num_altsetting; ++a) {
        if (servesSetting(rules, itf.altsetting[a])) return &itf.altsetting[a];
    }
    return nullptr;
}

DevRet makePlainPath(libusb_device* device, const libusb_interface_descriptor& setting, char* buffer,
                     size_t* lengthInOut) {
    // Adapts DevLibusb_MakePath to the makePath signature so it can act as the default when a
    // rules object has no path function of its own.
    return DevLibusb_MakePath(device, setting.bInterfaceNumber, buffer, lengthInOut);
}

}  // namespace

DevRet DevLibusb_EnumPaths(const DevLibusb_EnumRules& rules, char* buffer, size_t* bufferLength, size_t* count) {
    DevLibusb_Listing listing;
    DevRet r = DevLibusb_ListDevices(listing, rules.map);
    if (r != DevRet::OK) return r;
    // Paths are gathered in a fixed buffer of DEV_ENUM_BUFFER_SIZE bytes whatever the caller's
    // capacity. A size query runs the same full enumeration, so the size it reports and a later
    // listing come from separate scans of separate contexts.
    std::unique_ptr<char[]> work(new (std::nothrow) char[DEV_ENUM_BUFFER_SIZE]);
    if (!work) return DevRet::HOST_MEMORY;

    size_t used = 0;
    size_t found = 0;
    for (ssize_t i = 0; i < listing.size; ++i) {
        libusb_device* device = listing.at(i);
        libusb_device_descriptor descriptor{};
        const int d = libusb_get_device_descriptor(device, &descriptor);
        // An unreadable device descriptor ends the whole enumeration with the mapped code instead
        // of skipping that device.
        if (d != LIBUSB_SUCCESS) return rules.map(d);
        if (rules.checkIds != nullptr &&
            rules.checkIds(&descriptor, rules.vendorIds, rules.productIds, rules.pairCount) != DevRet::OK) {
            continue;
        }
        if (rules.checkDevice != nullptr && rules.checkDevice(&descriptor) != DevRet::OK) continue;
        DevLibusb_Config config;
        r = DevLibusb_ReadConfig(device, config, rules.map);
        if (r != DevRet::OK) return r;
        const auto makePath = rules.makePath != nullptr ? rules.makePath : makePlainPath;
        for (int k = 0; k < config->bNumInterfaces; ++k) {
            const libusb_interface_descriptor* setting = firstServedSetting(config->interface[k], rules);
            if (setting == nullptr) continue;
            // room offers the rest of the work buffer, and makePath sets it to the path's length
            // including its NUL. used therefore moves past that NUL, and the next path starts
            // right after it. A path that no longer fits makes makePath return BUFFER_TOO_SMALL,
            // which is returned as is.
            size_t room = DEV_ENUM_BUFFER_SIZE - used;
            r = makePath(device, *setting, work.get() + used, &room);
            if (r != DevRet::OK) return r;
            used += room;
            ++found;
            if (!rules.everyInterface) break;
        }
    }
    // The closing NUL of the multi-string, when a path was written and it
    // still fits.
    if (found > 0 && used < DEV_ENUM_BUFFER_SIZE) work[used++] = '\0';

    *count = found;
    // Two paths of 13 bytes give used = 27 (13 + 13 + the closing NUL) and a count of 2. With no
    // paths, the caller's length becomes 0 and no closing NUL is delivered.
    return DevCommon_DeliverBytes(work.get(), used, buffer, bufferLength);
}

namespace {

template <class Serves>
const libusb_interface_descriptor* settingOfPath(libusb_device* device, const libusb_config_descriptor& config,
                                                 Serves serves, const char* path) {
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& itf = config.interface[i];
        // Every alternate setting is checked, but the settings of one interface share
        // bInterfaceNumber and therefore one path. The first served setting is returned, the same
        // one firstServedSetting picks during enumeration.
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = itf.altsetting[a];
            if (!serves(setting)) continue;
            char candidate[DEV_PATH_SIZE];
            size_t length = sizeof candidate;
            if (DevLibusb_MakePath(device, setting.bInterfaceNumber, candidate, &length) != DevRet::OK) continue;
            // The bus and address come from this device, so a path written for a device at another
            // bus or address never matches here.
            if (std::strcmp(candidate, path) == 0) return &setting;
        }
    }
    return nullptr;
}

}  // namespace

const libusb_interface_descriptor* DevLibusb_SettingOfPath(libusb_device* device,
                                                           const libusb_config_descriptor& config,
                                                           uint8_t interfaceClass, const char* path) {
    return settingOfPath(
        device, config,
        [interfaceClass](const libusb_interface_descriptor& setting) {
            return setting.bInterfaceClass == interfaceClass;
        },
        path);
}

const libusb_interface_descriptor* DevLibusb_SettingOfPath(libusb_device* device,
                                                           const libusb_config_descriptor& config,
                                                           DevLibusb_SettingFn accepts, const char* path) {
    return settingOfPath(device, config, accepts, path);
}

DevRet DevLibusb_PathSetting(libusb_device* device, const char* path, uint8_t interfaceClass, DevLibusb_MapFn map,
                             libusb_device_descriptor& descriptor, DevLibusb_Config& config,
                             const libusb_interface_descriptor*& setting) {
    // descriptor and config are filled before the search, so after ENUM_FAIL the caller still owns
    // the configuration. The returned setting points into config and lives only as long as config
    // does.
    if (device == nullptr || path == nullptr || path[0] == '\0') return DevRet::ARGUMENTBAD;
    const int d = libusb_get_device_descriptor(device, &descriptor);
    if (d != LIBUSB_SUCCESS) return map(d);
    const DevRet r = DevLibusb_ReadConfig(device, config, map);
    if (r != DevRet::OK) return r;
    if (config->bNumInterfaces == 0) return DevRet::ENUM_FAIL;
    setting = DevLibusb_SettingOfPath(device, *config, interfaceClass, path);
    return setting != nullptr ? DevRet::OK : DevRet::ENUM_FAIL;
}

bool DevLibusb_HasPair(const libusb_device_descriptor& descriptor, const uint16_t* vendorIds,
                       const uint16_t* productIds, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // vendorIds[i] and productIds[i] form one pair, and both arrays hold n entries, as
        // DevLibusb_RowPairs builds them.
        if (descriptor.idVendor == vendorIds[i] && descriptor.idProduct == productIds[i]) return true;
    }
    return false;
}

unsigned DevLibusb_TimeoutOf(const _deviceContext* context) {
    if (context == nullptr || context->timeoutFlag == 0) return 0;
    // With a 32-bit unsigned, a timeoutMs of 5000000000 becomes 4294967295.
    return static_cast<unsigned>(std::min<uint64_t>(context->timeoutMs, UINT_MAX));
}

DevRet DevLibusb_WriteAll(libusb_device_handle* handle, uint8_t endpoint, const uint8_t* data, size_t length,
                          unsigned timeout, DevLibusb_MapFn map) {
    size_t sent = 0;
    do {
        // libusb takes an int length, so each transfer offers at most INT_MAX bytes and a longer
        // buffer needs several transfers. If the first transfer reports 64 of 100 bytes done, the
        // second offers the remaining 36, starting at data + 64.
        const int chunk = static_cast<int>(std::min<size_t>(length - sent, INT_MAX));
        int done = 0;
        const int r =
            libusb_bulk_transfer(handle, endpoint, const_cast<uint8_t*>(data + sent), chunk, &done, timeout);
        if (r != LIBUSB_SUCCESS) return map(r);
        if (done <= 0 && chunk > 0) return DevRet::COMMUNICATE_FAIL;
        sent += static_cast<size_t>(done);
    } while (sent < length);
    return DevRet::OK;
}

int DevLibusb_ClaimInterface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t noneMarker,
                             uint8_t* detachedOut) {
    *detachedOut = noneMarker;
    int r = libusb_claim_interface(handle, interfaceNumber);
    if (r == LIBUSB_ERROR_BUSY) {
        // A kernel driver holds the interface: take it over.
        if (libusb_detach_kernel_driver(handle, interfaceNumber) == LIBUSB_SUCCESS) *detachedOut = interfaceNumber;
        r = libusb_claim_interface(handle, interfaceNumber);
    }
    return r;
}

int DevLibusb_ReleaseInterface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t noneMarker,
                               uint8_t* detachedInOut) {
    int r = libusb_release_interface(handle, interfaceNumber);
    if (*detachedInOut != noneMarker) {
        const int a = libusb_attach_kernel_driver(handle, *detachedInOut);
        if (r == LIBUSB_SUCCESS) r = a;
        *detachedInOut = noneMarker;
    }
    return r;
}
