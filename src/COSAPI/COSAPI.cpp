// The facade's enumeration, connection and forwarding functions.
#include "COSAPI.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BaseAPIEx.h"
#include "COSCommon.h"
#include "COSFactory.h"
#include "COSGuard.h"
#include "COSInstance.h"
#include "DeviceIo.h"

// Written only by COSAPI_SetLibraryConfigure, with no lock; it starts at 0 and holds whatever
// value the latest call stored.
uint8_t g_COSAPI_LibConfigure = 0;

namespace {

// How many devices one enumeration takes from DeviceIo.
constexpr size_t ENUM_SCRATCH_DEVICES = 256;

// A forwarded call: the API object of kind `get` of the connection receives
// the connection's DeviceIo handle. Nothing the object throws leaves the
// entry.
template <typename Api, typename Call>
COSRet forward(const char* entry, _COSAPIContext* ctx, Api* (COSInstance::*get)() const, Call call) {
    // A missing context is the caller's error (ARGUMENTBAD), while a context without an instance
    // or without the requested API object reports NOT_SUPPORTED, so callers can tell the two
    // apart.
    if (ctx == nullptr) return COSRet::ARGUMENTBAD;
    if (ctx->cosInstance == nullptr) return COSRet::NOT_SUPPORTED;
    // The member pointer picks devAPI, authAPI or fpAPI, so this one template serves every
    // forwarding entry below.
    Api* api = (ctx->cosInstance->*get)();
    if (api == nullptr) return COSRet::NOT_SUPPORTED;
    // The guard gets the entry's name and runs the call. The handle is passed as void*, the form
    // every API method called here takes.
    return cosGuard(entry, [&] { return call(api, static_cast<void*>(ctx->devHandle)); });
}

// A private copy of the caller's context; NULL gives all zeros.
_cosDeviceContext localContext(const _cosDeviceContext* devCtx) {
    // Value-initialised first, so whatever init_cosctx leaves unwritten stays zero. The status of
    // init_cosctx is not looked at; the copy is returned either way.
    _cosDeviceContext local{};
    BaseAPIEx::init_cosctx(devCtx, &local);
    return local;
}

}  // namespace

// ---- Enumeration and connection ----

static COSRet enumDevice(const void* filter, _COSAPI_ENUM_ELEMENT* out, size_t* count) {
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    // Scratch space for one enumeration, on the heap. With nothrow, a failed allocation becomes
    // HOST_MEMORY instead of an exception.
    std::unique_ptr<DevEnumElement[]> devices(new (std::nothrow) DevEnumElement[ENUM_SCRATCH_DEVICES]);
    if (!devices) return COSRet::HOST_MEMORY;
    // In and out: the scratch capacity goes in, and the number of devices DeviceIo found comes
    // back.
    size_t found = ENUM_SCRATCH_DEVICES;
    const DevRet dr = DeviceIo_EnumDevice_Ex(const_cast<void*>(filter), devices.get(), &found);
    // DeviceIo's own status is translated into a COSRet before it leaves.
    if (dr != DevRet::OK) return COSCommon_DeviceIoRetConvert(dr);

    // A device whose type has no COS type is not listed: one unrelated device
    // must not hide the others.
    size_t total = 0;
    // First pass only counts. A null list asks cosTypesFromDevType for the count alone, so a
    // device mapping to two COS types adds two. Devices mapping to 1, 2 and no types give total 3.
    for (size_t i = 0; i < found; ++i) {
        size_t n = 0;
        if (COSFactory::cosTypesFromDevType(devices[i].devType, nullptr, &n) == COSRet::OK) total += n;
    }
    // With no output array the call is a size query: the entry count comes back and nothing is
    // written.
    if (out == nullptr) {
        *count = total;
        return COSRet::OK;
    }
    // Checked before anything is written, so on BUFFER_TOO_SMALL the array is untouched and *count
    // holds the number needed.
    if (total > *count) {
        *count = total;
        return COSRet::BUFFER_TOO_SMALL;
    }

    // Second pass fills one element per (device, COS type) pair, in the same device order the
    // count used.
    size_t written = 0;
    for (size_t i = 0; i < found; ++i) {
        _COSAPI_COSTYPE types[COSAPI_MAX_COSTYPES_PER_DEVTYPE];
        // The per-device list is capped at COSAPI_MAX_COSTYPES_PER_DEVTYPE; n comes back as the
        // number actually listed.
        size_t n = COSAPI_MAX_COSTYPES_PER_DEVTYPE;
        if (COSFactory::cosTypesFromDevType(devices[i].devType, types, &n) != COSRet::OK) continue;
        for (size_t j = 0; j < n; ++j) {
            _COSAPI_ENUM_ELEMENT& element = out[written++];
            element.cosType = types[j];
            // The whole fixed-size name is copied and its last byte forced to NUL, so each
            // element's name is terminated even if the device's was not.
            std::memcpy(element.devName, devices[i].devName, DEV_PATH_SIZE);
            element.devName[DEV_PATH_SIZE - 1] = '\0';
        }
    }
    *count = written;
    return COSRet::OK;
}

static COSRet connectDevice(const _COSAPI_ENUM_ELEMENT* element, const _cosDeviceContext* devCtx,
                            _COSAPIContext** out) {
    // Nothing is opened before these checks and the type mapping below pass, so an early return
    // leaves no device connected.
    if (element == nullptr || out == nullptr) return COSRet::ARGUMENTBAD;
    _DEV_DEVTYPE devType = 0;
    // The enumeration element names a COS type; DeviceIo connects by device type, so the COS type
    // is mapped back first.
    COSRet r = COSFactory::devTypeFromCOSType(element->cosType, &devType);
    if (r != COSRet::OK) return r;

    // A fresh DeviceIo element is built from the caller's one, with the same forced terminator as
    // in enumeration.
    DevEnumElement device{};
    device.devType = devType;
    std::memcpy(device.devName, element->devName, DEV_PATH_SIZE);
    device.devName[DEV_PATH_SIZE - 1] = '\0';

    // Every later step works on the copy: the caller's context never changes.
    _cosDeviceContext local = localContext(devCtx);
    // Set by DeviceIo_Connect_Ex on success. From here on, every failure path must disconnect it.
    DevHandle* handle = nullptr;
    const DevRet dr = DeviceIo_Connect_Ex(&device, &local, &handle);
    if (dr != DevRet::OK) return COSCommon_DeviceIoRetConvert(dr);

    // Starts null, so freeing it on failure is harmless even when context creation never got as
    // far as filling it.
    _COSAPIContext* ctx = nullptr;
    // Guarded here too, so that the device is closed whatever stops the
    // set-up.
    r = cosGuard("COSAPI_Connect", [&] {
        // Creates the context and its COS instance for this handle and type. An error here stops
        // the set-up before initdevice.
        const COSRet made = COSAPI_Inner_InitContext(&ctx, handle, element->cosType);
        if (made != COSRet::OK) return made;
        // Reached only after made is OK, when ctx and its instance are set.
        DevAPI* dev = ctx->cosInstance->devAPI();
        if (dev == nullptr) return COSRet::NOT_SUPPORTED;
        // The device API gets the same local context copy that was used to connect, plus the
        // device name at its fixed size.
        return dev->initdevice(handle, &local, reinterpret_cast<const uint8_t*>(element->devName), DEV_PATH_SIZE);
    });
    // On any failure, including whatever the guard turned into an error, the device is
    // disconnected with the same local context and the context freed. *out is written only on
    // success.
    if (r != COSRet::OK) {
        DeviceIo_DisConnect_Ex(handle, &local);
        COSAPI_Inner_FreeContext(ctx);
        return r;
    }
    *out = ctx;
    return COSRet::OK;
}

static COSRet disconnectDevice(_COSAPIContext* ctx, const _cosDeviceContext* devCtx) {
    // Everything after this point frees the context, so the context must not be used after this
    // call.
    if (ctx == nullptr) return COSRet::ARGUMENTBAD;
    // A private copy, as in connecting: the caller's context is never changed.
    _cosDeviceContext local = localContext(devCtx);
    // Guarded here too: the handle is freed whatever stops the closing.
    const COSRet r = cosGuard("COSAPI_DisConnect", [&] {
        // Each check below returns inside the guard, so the context is still freed after it.
        if (ctx->cosInstance == nullptr) return COSRet::NOT_SUPPORTED;
        // A worker of the fingerprint operations still reading the module
        // would take the answers of the device's closing commands.
        ctx->cosInstance->releaseFPAPI();
        // Checked only after the fingerprint object is released, since the closing commands go
        // through the device API.
        if (ctx->cosInstance->devAPI() == nullptr) return COSRet::NOT_SUPPORTED;
        return ctx->cosInstance->devAPI()->uninitdevice(ctx->devHandle, &local);
    });
    // Freed whatever the guard returned, so a failed close still releases the instance and the
    // context.
    COSAPI_Inner_FreeContext(ctx);
    return r;
}

// The entries above run their work through the guard: nothing thrown below
// them reaches the caller.
COSRet COSAPI_EnumDevice(const void* filter, _COSAPI_ENUM_ELEMENT* out, size_t* count) {
    // connectDevice and disconnectDevice also guard their own inner steps, so cleanup runs there
    // even when this outer guard is what reports the failure.
    return cosGuard(__func__, [&] { return enumDevice(filter, out, count); });
}

COSRet COSAPI_Connect(const _COSAPI_ENUM_ELEMENT* element, const _cosDeviceContext* devCtx, _COSAPIContext** out) {
    return cosGuard(__func__, [&] { return connectDevice(element, devCtx, out); });
}

COSRet COSAPI_DisConnect(_COSAPIContext* ctx, const _cosDeviceContext* devCtx) {
    return cosGuard(__func__, [&] { return disconnectDevice(ctx, devCtx); });
}

// These two type mappings go straight to the factory, without the guard the other entries use.
COSRet COSAPI_DevTypeFromCOSType(_COSAPI_COSTYPE cosType, _DEV_DEVTYPE* out) {
    return COSFactory::devTypeFromCOSType(cosType, out);
}

// Count query as in enumeration: a null list returns only the count.
COSRet COSAPI_COSTypesFromDevType(_DEV_DEVTYPE devType, _COSAPI_COSTYPE* list, size_t* count) {
    return COSFactory::cosTypesFromDevType(devType, list, count);
}

COSRet COSAPI_SetLibraryConfigure(uint8_t value) {
    // Stored as given; any value is accepted.
    g_COSAPI_LibConfigure = value;
    return COSRet::OK;
}

// ---- Internal steps ----

static COSRet initContext(_COSAPIContext** out, void* devHandle, _COSAPI_COSTYPE cosType) {
    // *out is nulled before any other step, so every failing path leaves the caller's pointer
    // null.
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;
    // Owned by the unique_ptr until the end, so the factory failure path below frees the context
    // without a delete.
    std::unique_ptr<_COSAPIContext> ctx(new (std::nothrow) _COSAPIContext{});
    if (!ctx) {
        *out = nullptr;
        return COSRet::HOST_MEMORY;
    }
    COSInstance* instance = nullptr;
    // The factory builds the instance for this handle and COS type. On failure no context leaves
    // this function.
    const COSRet r = COSFactory::getCOSInstance(devHandle, cosType, &instance);
    if (r != COSRet::OK) {
        *out = nullptr;
        return r;
    }
    // Stored back in its typed form; forward hands it out again as void*.
    ctx->devHandle = static_cast<DevHandle*>(devHandle);
    ctx->cosInstance = instance;
    ctx->cosType = cosType;
    *out = ctx.release();
    return COSRet::OK;
}

COSRet COSAPI_Inner_InitContext(_COSAPIContext** out, void* devHandle, _COSAPI_COSTYPE cosType) {
    return cosGuard(__func__, [&] { return initContext(out, devHandle, cosType); });
}

COSRet COSAPI_Inner_FreeContext(_COSAPIContext* ctx) {
    // A null context is accepted as success, which lets failure paths free a context that was
    // never made.
    if (ctx == nullptr) return COSRet::OK;
    // The instance goes back to the factory before the context holding it is deleted.
    COSFactory::releaseCOSInstance(ctx->cosInstance);
    delete ctx;
    return COSRet::OK;
}

bool COSAPI_Inner_IsDiskDevice(_DEV_DEVTYPE devType) {
    // A fixed list of device type codes, searched linearly. Any code not listed returns false.
    constexpr _DEV_DEVTYPE kDiskTypes[] = {0x11, 0x12, 0x13, 0x17, 0x18, 0x1b, 0x1f, 0x20, 0x21, 0x2b, 0x32};
    for (_DEV_DEVTYPE type : kDiskTypes) {
        if (type == devType) return true;
    }
    return false;
}

namespace {

// Copies [begin, end) as a NUL-terminated text into a buffer of `capacity`.
COSRet copyPart(const char* begin, const char* end, char* buffer, size_t capacity) {
    // Copies [begin, end). The room check counts the terminator: "abc" needs a capacity of 4, and
    // with 3 the call returns BUFFER_TOO_SMALL and leaves the buffer untouched.
    const size_t length = static_cast<size_t>(end - begin);
    if (length + 1 > capacity) return COSRet::BUFFER_TOO_SMALL;
    std::memcpy(buffer, begin, length);
    buffer[length] = '\0';
    return COSRet::OK;
}

}  // namespace

COSRet COSAPI_Inner_GetDiskSeperateNames(const char* name, char* partA, size_t capacityA, char* partB,
                                         size_t capacityB, char* partC, size_t capacityC, size_t* number) {
    // All five pointers must be given, even when a caller wants only some of the parts.
    if (name == nullptr || partA == nullptr || partB == nullptr || partC == nullptr || number == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    // Finds four '&' in order, each search starting just past the previous one. With fewer than
    // four, the name does not parse.
    const char* amp[4];
    const char* from = name;
    for (const char*& at : amp) {
        at = std::strchr(from, '&');
        if (at == nullptr) return COSRet::DEVNAME_PARSE_FAIL;
        from = at + 1;
    }
    // The '#' is searched only after the fourth '&'. A '#' earlier in the name does not count.
    const char* hash = std::strchr(amp[3] + 1, '#');
    if (hash == nullptr) return COSRet::DEVNAME_PARSE_FAIL;
    size_t n = 0;
    // The number is read from the text right after the fourth '&'. A name parsed this far whose
    // number field is not a number returns ARGUMENTBAD, not DEVNAME_PARSE_FAIL.
    if (std::sscanf(amp[3] + 1, "%zu", &n) != 1) return COSRet::ARGUMENTBAD;

    // Trace "x&AA&y&BB&7#CC": A is "AA" (first to second '&'), B is "BB" (third to fourth), C is
    // "CC" (after '#' to the end) and the number is 7. The text before the first '&' and between
    // the second and third is not kept.
    COSRet r = copyPart(amp[0] + 1, amp[1], partA, capacityA);
    if (r == COSRet::OK) r = copyPart(amp[2] + 1, amp[3], partB, capacityB);
    // hash + strlen(hash) is the end of the whole name, so C takes everything after the '#'.
    if (r == COSRet::OK) r = copyPart(hash + 1, hash + std::strlen(hash), partC, capacityC);
    // A part copied before a later one failed stays written. *number is set only when all three
    // fit.
    if (r != COSRet::OK) return r;
    *number = n;
    return COSRet::OK;
}

COSRet VT_COSAPI_Inner_IsDiskNameNeedUpdate(const char* name1, const char* name2, uint8_t* same,
                                            uint8_t* needUpdate) {
    if (name1 == nullptr || name2 == nullptr || same == nullptr || needUpdate == nullptr) return COSRet::ARGUMENTBAD;
    // Each part gets 512 bytes, so a part longer than 511 characters does not fit.
    constexpr size_t PART = 512;
    struct Parts {
        char a[PART], b[PART], c[PART];
        size_t number;
    };
    auto split = [](const char* name, Parts& parts) {
        const COSRet r = COSAPI_Inner_GetDiskSeperateNames(name, parts.a, PART, parts.b, PART, parts.c, PART,
                                                           &parts.number);
        // A part too long for its buffer is reported as an unparsable name, not as a buffer
        // problem, since these buffers are internal.
        return r == COSRet::BUFFER_TOO_SMALL ? COSRet::DEVNAME_PARSE_FAIL : r;
    };
    // The two part sets take over 3 KB, so they live on the heap. An allocation failure returns
    // HOST_MEMORY.
    std::unique_ptr<Parts[]> parts(new (std::nothrow) Parts[2]);
    if (!parts) return COSRet::HOST_MEMORY;
    COSRet r = split(name1, parts[0]);
    if (r == COSRet::OK) r = split(name2, parts[1]);
    if (r != COSRet::OK) return r;
    // Only the three text parts decide sameness; the number does not. With "x&AA&y&BB&7#CC"
    // against "z&AA&w&BB&9#CC", same is 1 and needUpdate is 1 because 7 < 9. Swapped, needUpdate
    // is 0, and it is always 0 when the names differ.
    const bool equal = std::strcmp(parts[0].a, parts[1].a) == 0 && std::strcmp(parts[0].b, parts[1].b) == 0 &&
                       std::strcmp(parts[0].c, parts[1].c) == 0;
    *same = equal ? 1 : 0;
    *needUpdate = equal && parts[0].number < parts[1].number ? 1 : 0;
    // Both flags are written only on this path; failed parses leave them unset.
    return COSRet::OK;
}

// ---- Device ----

COSRet COSAPI_GetDeviceInfo(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    if (ctx == nullptr || info == nullptr) return COSRet::ARGUMENTBAD;
    // Zeroed before anything else, so fields the mask does not ask for, or a failed forward
    // leaves, read as zero.
    std::memset(info, 0, sizeof(*info));
    // The COS type comes from the context, not from the device. It is filled in even if the
    // forwarded call below fails.
    if ((mask & COSAPI_DEVINFO_COSTYPE) != 0) info->cosType = static_cast<uint8_t>(ctx->cosType);
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        // That bit is cleared from the mask, so the device API is never asked for a field already
        // answered here.
        return api->getDeviceInfo(dev, devCtx, mask & ~COSAPI_DEVINFO_COSTYPE, info);
    });
}

COSRet COSAPI_FormatDevice(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t type, const uint8_t* data,
                           size_t length) {
    // Like every forwarding entry below, it returns NOT_SUPPORTED when the connection's instance
    // has no device API object.
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->formatDevice(dev, devCtx, type, data, length); });
}

COSRet COSAPI_SignWithSM2(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* in, size_t inLength,
                          uint8_t* out, size_t* outLength) {
    // The buffers and length pointers pass through unchanged; how lengths are used is left to the
    // device API.
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        return api->signWithSM2(dev, devCtx, in, inLength, out, outLength);
    });
}

COSRet COSAPI_SwitchSerialParameter(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t baudRate,
                                    uint8_t flowControl, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    // All five serial settings are handed on as given; none is checked here.
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        return api->switchSerialParameter(dev, devCtx, baudRate, flowControl, dataBits, parity, stopBits);
    });
}

COSRet COSAPI_SetCommCryptKey(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* key, size_t length) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->setCommCryptKey(dev, devCtx, key, length); });
}

COSRet COSAPI_ImportCommCryptKey(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* key,
                                 size_t length) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->importCommCryptKey(dev, devCtx, key, length); });
}

COSRet COSAPI_SendCommand(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* in, size_t inLength,
                          uint8_t* out, size_t* outLength) {
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        return api->sendCommand(dev, devCtx, in, inLength, out, outLength);
    });
}

COSRet COSAPI_SendCommandEx(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_CMDSET_TYPE cmdSetType,
                            const uint8_t* in, size_t inLength, uint8_t* out, size_t* outLength) {
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        return api->sendCommandEx(dev, devCtx, cmdSetType, in, inLength, out, outLength);
    });
}

COSRet COSAPI_Shuffle(_COSAPIContext* ctx, _cosDeviceContext* devCtx) {
    // Forwarded with no data of its own beyond the handle and caller context.
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->shuffle(dev, devCtx); });
}

COSRet COSAPI_SetUSBSelectiveSuspend(_COSAPIContext* ctx, _cosDeviceContext* devCtx, size_t delayMs) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->setUSBSelectiveSuspend(dev, devCtx, delayMs); });
}

COSRet COSAPI_FPModule_ClearCOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->clearCOS(dev, devCtx); });
}

COSRet COSAPI_FPModule_DownloadCOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* image,
                                   size_t length, COSAPI_ProgressCallback progress, void* progressArgument) {
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        // Download passes the progress callback and its argument through; update below adds a
        // final value of 1.
        return api->downloadCOS(dev, devCtx, image, length, progress, progressArgument);
    });
}

COSRet COSAPI_FPModule_UpdateCOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* image,
                                 size_t length, COSAPI_ProgressCallback progress, void* progressArgument) {
    return forward(__func__, ctx, &COSInstance::devAPI, [&](DevAPI* api, void* dev) {
        // The caller's progress callback and argument are passed on unchanged.
        return api->updateCOS(dev, devCtx, image, length, progress, progressArgument, 1);
    });
}

COSRet COSAPI_FPModule_ToLoader(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t value1, uint32_t value2) {
    // The two ToLoader entries differ only in the last value passed, 1 here and 3 in the V2 entry.
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->toLoader(dev, devCtx, value1, value2, 1); });
}

COSRet COSAPI_FPModule_ToLoader_V2(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint32_t value1,
                                   uint32_t value2) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->toLoader(dev, devCtx, value1, value2, 3); });
}

COSRet COSAPI_FPModule_GetChallenge(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t* out,
                                    size_t* outLength) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->getChallenge(dev, devCtx, out, outLength); });
}

COSRet COSAPI_FPModule_WriteSN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* serial,
                               size_t length) {
    return forward(__func__, ctx, &COSInstance::devAPI,
                   [&](DevAPI* api, void* dev) { return api->writeSN(dev, devCtx, serial, length); });
}

// ---- PINs ----

COSRet COSAPI_InitPIN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, const uint8_t* pin,
                      size_t length) {
    // PIN entries go to the authentication object. A connection without one returns NOT_SUPPORTED.
    return forward(__func__, ctx, &COSInstance::authAPI,
                   [&](AuthAPI* api, void* dev) { return api->initPIN(dev, devCtx, pinType, pin, length); });
}

COSRet COSAPI_VerifyPIN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, const uint8_t* pin,
                        size_t length) {
    return forward(__func__, ctx, &COSInstance::authAPI,
                   [&](AuthAPI* api, void* dev) { return api->verifyPIN(dev, devCtx, pinType, pin, length); });
}

COSRet COSAPI_ChangePIN(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, const uint8_t* oldPin,
                        size_t oldLength, const uint8_t* newPin, size_t newLength) {
    // Old and new PIN are passed with their own lengths; nothing compares them here.
    return forward(__func__, ctx, &COSInstance::authAPI, [&](AuthAPI* api, void* dev) {
        return api->changePIN(dev, devCtx, pinType, oldPin, oldLength, newPin, newLength);
    });
}

COSRet COSAPI_GetRetryCount(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, size_t* count) {
    return forward(__func__, ctx, &COSInstance::authAPI,
                   [&](AuthAPI* api, void* dev) { return api->getRetryCount(dev, devCtx, pinType, count); });
}

COSRet COSAPI_GetPINInitState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, uint8_t* state) {
    return forward(__func__, ctx, &COSInstance::authAPI,
                   [&](AuthAPI* api, void* dev) { return api->getPINInitState(dev, devCtx, pinType, state); });
}

COSRet COSAPI_ClearPINState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType) {
    return forward(__func__, ctx, &COSInstance::authAPI,
                   [&](AuthAPI* api, void* dev) { return api->clearPINState(dev, devCtx, pinType); });
}

COSRet COSAPI_GetPINVerifyState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t pinType, uint8_t* state) {
    return forward(__func__, ctx, &COSInstance::authAPI,
                   [&](AuthAPI* api, void* dev) { return api->getPINVerifyState(dev, devCtx, pinType, state); });
}

// ---- Fingerprints ----

COSRet COSAPI_EnrollFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_EnrollFPMessage* message) {
    // Fingerprint entries go to the fingerprint object, which disconnecting releases before
    // closing the device.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->enrollFP(dev, devCtx, message); });
}

COSRet COSAPI_GetEnrollFPStateEx(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_FPRecord* record) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getEnrollFPState(dev, devCtx, param, record); });
}

COSRet COSAPI_GetEnrollFPState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPRecord* record) {
    // The plain form is the Ex form with no status parameter.
    return COSAPI_GetEnrollFPStateEx(ctx, devCtx, nullptr, record);
}

COSRet COSAPI_VerifyFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_VerifyFPMessage* message) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->verifyFP(dev, devCtx, message); });
}

COSRet COSAPI_GetVerifyFPStateEx(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                 const _COSAPI_GetFPStatusParam* param, _COSAPI_VerifyFPResult* results,
                                 size_t* count) {
    return forward(__func__, ctx, &COSInstance::fpAPI, [&](FPAPI* api, void* dev) {
        return api->getVerifyFPState(dev, devCtx, param, results, count);
    });
}

COSRet COSAPI_GetVerifyFPState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_VerifyFPResult* results,
                               size_t* count) {
    // As with enrolment, the plain form passes a null status parameter to the Ex form.
    return COSAPI_GetVerifyFPStateEx(ctx, devCtx, nullptr, results, count);
}

COSRet COSAPI_AbortFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->abortFP(dev, devCtx); });
}

COSRet COSAPI_CalibrateFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->calibrateFP(dev, devCtx); });
}

COSRet COSAPI_GetFPList(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPRecord* records, size_t* count) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getFPList(dev, devCtx, records, count); });
}

COSRet COSAPI_GetFPList_BIOS(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPRecord* records,
                             size_t* count) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getFPListBios(dev, devCtx, records, count); });
}

COSRet COSAPI_DeleteFP(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* records,
                       size_t count) {
    // The record array and its count go to the fingerprint object as given.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->deleteFP(dev, devCtx, records, count); });
}

COSRet COSAPI_IsFPRecordsEqual(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* a,
                               const _COSAPI_FPRecord* b) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->isFPRecordsEqual(dev, devCtx, a, b); });
}

COSRet COSAPI_EnrollImage(_COSAPIContext* ctx, _cosDeviceContext* devCtx) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->enrollImage(dev, devCtx); });
}

COSRet COSAPI_GetSensorImage(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t type, uint8_t* out,
                             size_t* outLength) {
    // The image type selector and output buffer are passed through; the length pointer is handed
    // on unchanged.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getSensorImage(dev, devCtx, type, out, outLength); });
}

COSRet COSAPI_GetEnrollFPData(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t* out, size_t* outLength) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getEnrollFPData(dev, devCtx, out, outLength); });
}

COSRet COSAPI_GetEnrollFPModule(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t* out, size_t* outLength) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getEnrollFPModule(dev, devCtx, out, outLength); });
}

COSRet COSAPI_ImportFPData(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* data, size_t length) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->importFPData(dev, devCtx, data, length); });
}

COSRet COSAPI_ImportFPModule(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const uint8_t* data, size_t length) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->importFPModule(dev, devCtx, data, length); });
}

COSRet COSAPI_WriteFPName(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* record,
                          const char* name) {
    // The name is passed through as given; nothing checks it here.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->writeFPName(dev, devCtx, record, name); });
}

COSRet COSAPI_ReadFPName(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* record, char* name,
                         size_t* nameLength) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->readFPName(dev, devCtx, record, name, nameLength); });
}

COSRet COSAPI_GetFPVerifyState(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPRecord* record,
                               uint8_t* state) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getFPVerifyState(dev, devCtx, record, state); });
}

COSRet COSAPI_SetFPSensorParam(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_FPSensorParam* param) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->setFPSensorParam(dev, devCtx, param); });
}

COSRet COSAPI_GetFPSensorParam(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_FPSensorParam* param) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->getFPSensorParam(dev, devCtx, param); });
}

// ---- Secure connection ----

COSRet COSAPI_SDCP_GetCertSizes(_COSAPIContext* ctx, _cosDeviceContext* devCtx, size_t* size1, size_t* size2,
                                size_t* size3) {
    // The secure-connection entries also go through the fingerprint object, so they return
    // NOT_SUPPORTED where it is missing.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->get_cert_sizes(dev, devCtx, size1, size2, size3); });
}

COSRet COSAPI_SDCP_ConnectSecure(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                 const _COSAPI_SDCP_Handshake_Host* host, _COSAPI_SDCP_Handshake_Device** device) {
    // The device-side handshake result comes back through the double pointer the fingerprint
    // object fills.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->connect_secure(dev, devCtx, host, device); });
}

COSRet COSAPI_SDCP_ReonnectSecure(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                  const _COSAPI_SDCP_Reconnect_Host* host, _COSAPI_SDCP_Reconnect_Device** device) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->reconnect_secure(dev, devCtx, host, device); });
}

COSRet COSAPI_SDCP_EnrollBegin(_COSAPIContext* ctx, _cosDeviceContext* devCtx, _COSAPI_DATA_BLOB** out) {
    // Enrolment's begin, commit and discard are separate calls here; this file keeps no state
    // between them.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->enroll_begin(dev, devCtx, out); });
}

COSRet COSAPI_SDCP_EnrollCommit(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_DATA_BLOB* in) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->enroll_commit(dev, devCtx, in); });
}

COSRet COSAPI_SDCP_EnrollDiscard(_COSAPIContext* ctx, _cosDeviceContext* devCtx) {
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->enroll_discard(dev, devCtx); });
}

COSRet COSAPI_SDCP_IdentifyConfirm(_COSAPIContext* ctx, _cosDeviceContext* devCtx, const _COSAPI_DATA_BLOB* in,
                                   _COSAPI_DATA_BLOB** out1, _COSAPI_DATA_BLOB** out2) {
    // One blob goes in and two come back through the output pointers.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->identify_confirm(dev, devCtx, in, out1, out2); });
}

COSRet COSAPI_SDCP_GetSecureFPList(_COSAPIContext* ctx, _cosDeviceContext* devCtx,
                                   _COSAPI_SDCP_SecureFingerType type, _COSAPI_FPRecord* records, size_t* count) {
    return forward(__func__, ctx, &COSInstance::fpAPI, [&](FPAPI* api, void* dev) {
        // The secure finger type picks which records the list holds; count is handed on as given.
        return api->get_secure_fp_list(dev, devCtx, type, records, count);
    });
}

COSRet COSAPI_SDCP_SetCertProtect(_COSAPIContext* ctx, _cosDeviceContext* devCtx, uint8_t flag) {
    // Any nonzero flag is passed on as true.
    return forward(__func__, ctx, &COSInstance::fpAPI,
                   [&](FPAPI* api, void* dev) { return api->set_cert_protect(dev, devCtx, flag != 0); });
}
