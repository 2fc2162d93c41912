#pragma once
// Shared pieces of the fuzz targets: the link key the codecs decipher under,
// and the run of every reply set through a codec's unwrapCmd.
//
// A target is one short file: a LLVMFuzzerTestOneInput that hands the bytes
// to the real decoder, keeping per-input work small and resetting whatever
// process-wide state the decoder keeps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "CmdCryptParam.h"
#include "CmdProtocal.h"
#include "CmdSet.h"
#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_Merrow.h"
#include "CmdSet_PureBinStream.h"
#include "CmdSet_Reader.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_Simplest.h"
#include "CmdSet_TMCBinCmd.h"
#include "CmdSet_TMCTextCmd.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyBin.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx2.h"
#include "CmdSet_UKeyEx_LittleEndian.h"
#include "CmdSet_UartUKeyEx.h"
#include "CmdSet_ZIR.h"

namespace vtfuzz {

// An SM4-CBC link key and IV, as a device class holds them once a session
// key is agreed.
inline const CmdCryptParam& linkKey() {
    static const CmdCryptParam* crypt = [] {
        static const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                        0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
        static const uint8_t iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        auto* c = new CmdCryptParam();
        c->setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, iv, sizeof iv);
        c->setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key, sizeof key, nullptr, 0);
        return c;
    }();
    return *crypt;
}

// One reply set of every kind; their reply buffers are made once and kept.
inline std::vector<std::unique_ptr<CmdSet>>& everySet() {
    static std::vector<std::unique_ptr<CmdSet>> sets = [] {
        std::vector<std::unique_ptr<CmdSet>> s;
        s.emplace_back(new CmdSet_BinStream);
        s.emplace_back(new CmdSet_LockModule);
        s.emplace_back(new CmdSet_LockModuleBin);
        s.emplace_back(new CmdSet_Merrow);
        s.emplace_back(new CmdSet_PureBinStream);
        s.emplace_back(new CmdSet_Reader);
        s.emplace_back(new CmdSet_SModule);
        s.emplace_back(new CmdSet_SModuleBin);
        s.emplace_back(new CmdSet_Simplest);
        s.emplace_back(new CmdSet_TMCBinCmd);
        s.emplace_back(new CmdSet_TMCTextCmd);
        s.emplace_back(new CmdSet_UKey);
        s.emplace_back(new CmdSet_UKeyBin);
        s.emplace_back(new CmdSet_UKeyEx);
        s.emplace_back(new CmdSet_UKeyEx2);
        s.emplace_back(new CmdSet_UKeyEx_LittleEndian);
        s.emplace_back(new CmdSet_UartUKeyEx);
        s.emplace_back(new CmdSet_ZIR);
        return s;
    }();
    return sets;
}

// The received bytes through the codec for every set it knows, plainly and
// under the link key, once into a full reply buffer and once into one of a
// few bytes; then the sync-byte hunt of the codecs that have one. The input
// lies in a buffer of its own size, so a read past it is caught.
inline void unwrapEverySet(CmdProtocal& codec, ProtocalParam* param, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* src = bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data();
    for (auto& set : everySet()) {
        for (const CmdCryptParam* crypt : {static_cast<const CmdCryptParam*>(nullptr), &linkKey()}) {
            for (size_t room : {CmdSet::REPLY_BUFFER_SIZE, size_t{3}}) {
                set->resetInData();
                set->inLen = room;
                codec.unwrapCmd(crypt, param, src, bytes.size(), set.get());
            }
        }
    }
    size_t syncLen = 0;
    if (codec.getSyncByteLen(&syncLen) == COSRet::OK) {
        codec.checkSyncBytes(src, bytes.size());
        for (size_t i = 0; i < bytes.size() && i < syncLen; ++i) codec.checkSyncByte(bytes[i], i);
    }
}

}  // namespace vtfuzz

// A target that feeds its input to one codec with its protocol record.
#define VT_FUZZ_CODEC(Codec, Param)                                            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        Codec codec;                                                           \
        Param param;                                                           \
        vtfuzz::unwrapEverySet(codec, &param, data, size);                     \
        return 0;                                                              \
    }
