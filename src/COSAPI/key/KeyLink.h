#pragma once
// What the key, reader and e-wallet device classes share: the connection's
// transport (not owned), the status-word parser they own, the guard every
// sending operation starts with, and one command exchanged with its status
// word mapped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "COSOutput.h"
#include "COSReturnCode.h"
#include "RecvParser_SKF.h"

template <class Transport>
class KeyLink {
public:
    explicit KeyLink(Transport* transport) : m_baseAPI(transport), m_recvParser(new RecvParser_SKF) {}

    // No transport, then no parser: nothing may be sent.
    COSRet guard() const {
        if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
        if (m_recvParser == nullptr) return COSRet::RECVPARSER_INVALID;
        return COSRet::OK;
    }

    // Sends `out` with the framing `param` and reads the reply into `in`
    // (prepared here); a transport failure is returned unchanged, then the
    // status word `in.sw` is mapped.
    template <class Param, class Set>
    COSRet exchange(void* dev, void* ctx, Param* param, const CmdSet& out, Set& in,
                    const CmdCryptParam* crypt = nullptr) const {
        COSRet r = in.resetInData();
        if (r != COSRet::OK) return r;
        r = m_baseAPI->sendCommand(dev, ctx, crypt, nullptr, param, &out, &in);
        if (r != COSRet::OK) return r;
        return m_recvParser->receiveData2COSRet(in.sw);
    }

    Transport* m_baseAPI;                          // shared with the connection's other objects
    std::unique_ptr<RecvParser_SKF> m_recvParser;  // stateless, owned
};
