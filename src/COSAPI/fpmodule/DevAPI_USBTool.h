#pragma once
// What the small USB WBF device classes share (the pass-through device, the
// text-image loader, the download tool and the lock module): a transport
// they do not own, and the raw pass-through of the caller's bytes in the
// command set the class names for sendCommand and for each kind of
// sendCommandEx. Command and reply travel in the same set, in clear, and the
// reply is handed back whole by the output rule (DevAPI_CopyReply); no reply
// status is interpreted.
//
// The pass-through first checks its pointers: no transport, no command bytes
// or no output length give BASEAPI_INVALID; then a kind the class does not
// carry gives NOT_SUPPORTED without sending.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "DevAPI.h"
#include "DevAPIArgs.h"
#include "FPModuleLink.h"

class BaseAPIEx_WBFKey;

// The command sets a tool's pass-through may use.
enum class DevAPI_ToolSet : uint8_t { None, PureBinStream, BinStream, SModuleBin, LockModuleBin };

// The set of one sendCommandEx kind.
struct DevAPI_ToolRoute {
    _COSAPI_CMDSET_TYPE kind;
    DevAPI_ToolSet set;
};

// The pass-through sets of a class: sendCommand's, and up to three kinds of
// sendCommandEx (unused rows have the set None).
struct DevAPI_ToolRoutes {
    DevAPI_ToolSet command;
    DevAPI_ToolRoute ex[3];

    // The set of a sendCommandEx kind (None for a kind not carried).
    DevAPI_ToolSet setOf(_COSAPI_CMDSET_TYPE kind) const {
        for (const DevAPI_ToolRoute& route : ex) {
            if (route.set != DevAPI_ToolSet::None && route.kind == kind) return route.set;
        }
        return DevAPI_ToolSet::None;
    }
};

// The routes of the loaders that read module packets: a ready module packet
// for sendCommand and kind 1, a byte stream the codec frames for kind 2.
constexpr DevAPI_ToolRoutes DEVAPI_MODULE_PACKET_ROUTES = {
    DevAPI_ToolSet::SModuleBin,
    {{COSAPI_CMDSET_SMODULE, DevAPI_ToolSet::SModuleBin},
     {COSAPI_CMDSET_BINSTREAM, DevAPI_ToolSet::BinStream},
     {0, DevAPI_ToolSet::None}},
};

// The pass-through over a link: BASEAPI_INVALID without a transport or for
// a null command or out-length pointer; NOT_SUPPORTED for the set None;
// otherwise the caller's bytes in that set, in clear, the whole reply handed
// back by the output rule.
COSRet DevAPI_ToolPassThrough(FPModuleLink& link, void* devHandle, void* devCtx, DevAPI_ToolSet set,
                              const DevAPIArgs_PassThrough& args);

class DevAPI_USBTool : public DevAPI {
public:
    ~DevAPI_USBTool() override;

    // No field: writes 0 (ARGUMENTBAD for a NULL mask).
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    // (command, length, out, out length) in the class's command set.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // (command, length, out, out length) in the set of the kind.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    COSRet passThrough(void* devHandle, void* devCtx, DevAPI_ToolSet set, const DevAPIArgs_PassThrough& args);

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    DevAPI_USBTool(BaseAPIEx_WBFKey* transport, const DevAPI_ToolRoutes& routes);

    FPModuleLink& link() const { return *m_link; }

    BaseAPIEx_WBFKey* m_transport;

private:
    const DevAPI_ToolRoutes m_routes;
    std::unique_ptr<FPModuleLink> m_link;
};
