/*
 * Implements the pass-through shared by the small USB WBF tools. Each object keeps a transport, a
 * route table fixed at construction and a link built over the transport with the WBF protocol
 * parameters. sendCommand and sendCommandEx read their variadic arguments into one pass-through
 * record and choose a command set: the class's fixed set, or the set its routes list for the kind.
 * passThrough forwards both to the free DevAPI_ToolPassThrough, which checks the link and pointers
 * and then runs DevAPI_PassThrough for the chosen set.
 */
#include "DevAPI_USBTool.h"

#include <cstdarg>

#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_PureBinStream.h"
#include "CmdSet_SModuleBin.h"
#include "DevAPI_FPModule.h"
#include "ProtocalParam_WBFKey.h"

DevAPI_USBTool::DevAPI_USBTool(BaseAPIEx_WBFKey* transport, const DevAPI_ToolRoutes& routes)
    : m_transport(transport), m_routes(routes), m_link(FPModuleLink_Make<ProtocalParam_WBFKey>(transport)) {}

DevAPI_USBTool::~DevAPI_USBTool() = default;

COSRet DevAPI_USBTool::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_ToolPassThrough(FPModuleLink& link, void* devHandle, void* devCtx, DevAPI_ToolSet set,
                              const DevAPIArgs_PassThrough& args) {
    // The link is checked before the set, so without a transport even the set None gives
    // BASEAPI_INVALID rather than NOT_SUPPORTED.
    if (!link.present() || args.command == nullptr || args.outLength == nullptr) return COSRet::BASEAPI_INVALID;
    switch (set) {
        case DevAPI_ToolSet::PureBinStream:
            return DevAPI_PassThrough<CmdSet_PureBinStream>(link, devHandle, devCtx, args);
        case DevAPI_ToolSet::BinStream:
            return DevAPI_PassThrough<CmdSet_BinStream>(link, devHandle, devCtx, args);
        case DevAPI_ToolSet::SModuleBin:
            return DevAPI_PassThrough<CmdSet_SModuleBin>(link, devHandle, devCtx, args);
        case DevAPI_ToolSet::LockModuleBin:
            return DevAPI_PassThrough<CmdSet_LockModuleBin>(link, devHandle, devCtx, args);
        case DevAPI_ToolSet::None:
            break;
    }
    // Reached for None, and for any value outside the listed sets, since it falls out of the
    // switch; nothing is sent.
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_USBTool::passThrough(void* devHandle, void* devCtx, DevAPI_ToolSet set,
                                   const DevAPIArgs_PassThrough& args) {
    return DevAPI_ToolPassThrough(*m_link, devHandle, devCtx, set, args);
}

COSRet DevAPI_USBTool::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    // The variadic arguments are read once, between va_start and va_end, in the order command,
    // length, out, out length.
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, m_routes.command, a);
}

COSRet DevAPI_USBTool::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    // A kind with no row in the routes maps to None, so it ends in NOT_SUPPORTED without sending.
    return passThrough(devHandle, devCtx, m_routes.setOf(cmdSetType), a);
}
