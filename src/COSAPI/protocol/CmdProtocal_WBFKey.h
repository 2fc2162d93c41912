#pragma once
// The codec of the USB WBF transport.
//
// Most frames open with the record's header ("VTRN" 0xC0) and a big-endian
// 16-bit length. Module commands travel inside a module packet, SM4-CBC
// enciphered while a link key is in force; APDUs travel bare, or inside a
// module packet for the smart keys behind a UART bridge; lock-module packages
// and pure byte streams travel without the header.
//
// The framing record must be a ProtocalParam_WBFKey.
#include "CmdProtocal.h"
#include "ProtocalParam_WBFKey.h"

class CmdProtocal_WBFKey : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    using Wrap = COSRet (*)(const CmdCryptParam*, const ProtocalParam_WBFKey*, const CmdSet&, uint8_t*,
                            size_t*);
    using Unwrap = COSRet (*)(const CmdCryptParam*, const ProtocalParam_WBFKey*, const uint8_t*, size_t,
                              CmdSet&);
    struct Handler {
        const char* name;
        Wrap wrap;
        Unwrap unwrap;
    };
    // The helpers of a set name; null for a set this codec does not frame.
    static const Handler* handlerFor(const std::string& name);

    static COSRet wrapCmd_SModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                  const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_UartUKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                     const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_UKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                 const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_BinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                    const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_SModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                     const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_PureBinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                        const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_LockModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                     const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_LockModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                        const CmdSet& set, uint8_t* dst, size_t* len);

    static COSRet unwrapCmd_SModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                    const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_UartUKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                       const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_UKeyEx(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                   const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_BinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                      const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_SModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                       const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_PureBinStream(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                          const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_LockModule(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                       const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_LockModuleBin(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                          const uint8_t* src, size_t len, CmdSet& set);

    // The module-packet frames of module commands and bridged APDUs.
    static COSRet wrapModuleFrame(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                  const uint8_t* payload, size_t p, uint8_t* dst, size_t* len);
    static COSRet readModuleFrame(const CmdCryptParam* crypt, const ProtocalParam_WBFKey* param,
                                  const uint8_t* src, size_t len, Plaintext* plain);
};
