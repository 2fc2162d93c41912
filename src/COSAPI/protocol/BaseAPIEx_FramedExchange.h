#pragma once
// The shared road of the transports whose every command is one DeviceIo
// exchange of a whole frame (the CCore TF card, the Bluetooth devices): the
// command framed by the codec into a buffer of BUFFER_SIZE bytes, written
// and answered in one exchange, and the reply unframed into the reply set.
// Lone writes and reads are not offered. Such a transport also keeps the
// link-key records of its connection, though its codecs may not read them.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam.h"

class BaseAPIEx_FramedExchange : public BaseAPIEx {
public:
    static constexpr size_t BUFFER_SIZE = 102400;

    ~BaseAPIEx_FramedExchange() override;

    // The link key in force: null, as nothing here sets one.
    CmdCryptParam* activeCryptParam = nullptr;
    CmdCryptParam cryptParam;

protected:
    explicit BaseAPIEx_FramedExchange(CmdProtocal* ownCodec);

    // A missing codec gives ARGUMENTBAD; framing and unframing failures are
    // returned as the codec gives them, DeviceIo failures converted.
    COSRet exchangeFramed(void* dev, const void* cosCtx, const CmdCryptParam* crypt, ProtocalParam* param,
                          const CmdSet* out, CmdSet* in);
};

// A transport of this kind with its codec and its framing record: the typed
// sends every API object of the family calls.
template <class Codec, class Framing>
class BaseAPIEx_FramedTransport : public BaseAPIEx_FramedExchange {
public:
    ~BaseAPIEx_FramedTransport() override = default;

    // One command: framed, written and answered in one exchange, unframed.
    // The control record is not read.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       Framing* param, const CmdSet* out, CmdSet* in) {
        (void)ctl;
        return exchangeFramed(dev, cosCtx, crypt, param, out, in);
    }
    // NOT_SUPPORTED: every command is a whole exchange.
    COSRet sendOutput(void*, const void*, const CmdCryptParam*, const CmdControlParam*, Framing*, const CmdSet*) {
        return COSRet::NOT_SUPPORTED;
    }
    COSRet sendInput(void*, const void*, const CmdCryptParam*, const CmdControlParam*, Framing*, CmdSet*) {
        return COSRet::NOT_SUPPORTED;
    }

protected:
    BaseAPIEx_FramedTransport() : BaseAPIEx_FramedExchange(new Codec) {}
};

