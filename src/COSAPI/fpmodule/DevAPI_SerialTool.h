#pragma once
// What the small device classes on a serial line share (the serial loaders,
// the lock modules, the resumable loader): the link to their transport, the
// fields they offer, the module reply parser, the raw pass-through in the
// command sets each class names (see DevAPI_USBTool.h for the routes), and
// one module command (a command byte and data, its reply status mapped).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "CmdSet_SModule.h"
#include "DevAPI.h"
#include "DevAPI_USBTool.h"
#include "FPModuleLink.h"
#include "RecvParser_SModule.h"

class DevAPI_SerialTool : public DevAPI {
public:
    ~DevAPI_SerialTool() override;

    // The class's fields (ARGUMENTBAD for a null mask).
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    // (command, length, out, out length) in the class's command set.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // (command, length, out, out length) in the set of the kind; a kind the
    // class does not carry is NOT_SUPPORTED.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;
    // (image, length, progress, argument, marker): a marker other than the
    // facade's is ARGUMENTBAD, else updateFPModuleCOS. NOT_SUPPORTED where
    // the class takes no image.
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;
    // (text, length, progress, argument): downloadCOSFile. NOT_SUPPORTED
    // where the class takes no download.
    COSRet downloadCOS(void* devHandle, void* devCtx, ...) override;

    // The image and the download of the classes that take them.
    virtual COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                                     COSAPI_ProgressCallback progress, void* progressArgument);
    virtual COSRet downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* text, size_t length,
                                   COSAPI_ProgressCallback progress, void* progressArgument);

protected:
    // Which of updateCOS and downloadCOS the class fills.
    struct Slots {
        bool update;
        bool download;
    };

    DevAPI_SerialTool(std::unique_ptr<FPModuleLink> link, uint32_t supportedMask, const DevAPI_ToolRoutes& routes,
                      Slots slots = {false, false});

    FPModuleLink& link() const { return *m_link; }

    // The connect step of the classes that fill initdevice: the transport's
    // lock from the device name (BASEAPI_INVALID without a transport).
    COSRet registerLock(const uint8_t* devName, size_t length);
    // The checks that open getDeviceInfo: no transport, no reply parser, no
    // record, a field the class does not offer.
    COSRet checkInfoRequest(uint32_t mask, const _COSAPI_DevInfo* info);
    // One module command in clear, one plain exchange; its status mapped by
    // the module reply parser. The reply data stay in `in`.
    COSRet moduleCommand(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* data, size_t length,
                         CmdSet_SModule& in);

    // Missing only when memory ran out at construction; the operations that
    // map a reply then fail.
    std::unique_ptr<RecvParser_SModule> m_parser;

private:
    std::unique_ptr<FPModuleLink> m_link;
    const uint32_t m_supportedMask;
    const DevAPI_ToolRoutes m_routes;
    const Slots m_slots;
};

// A copy of the caller's context whose transfers wait at most ms.
COSRet DevAPI_BoundedContext(const void* devCtx, uint64_t ms, _cosDeviceContext* out);

// The module command that carries loader records.
constexpr uint8_t FPLOADER_RECORD_COMMAND = 0xEE;
// The operations of a loader record (its second byte; the first is 0xE0).
constexpr uint8_t FPLOADER_RECORD_START = 0xE0;
constexpr uint8_t FPLOADER_OP_PROGRESS = 0x01;
constexpr uint8_t FPLOADER_OP_BLOCK = 0x02;
constexpr uint8_t FPLOADER_OP_VERSION = 0x04;
constexpr uint8_t FPLOADER_OP_VERSION_FIRST = 0xEE;
// A query record: E0, the operation, five zero bytes.
constexpr size_t FPLOADER_QUERY_SIZE = 7;
