/*
 * Refuses every command set in both directions, since this codec frames nothing; the only
 * distinction made is between no set and a set.
 */
#include "CmdProtocal_CCoreCryptStore.h"

COSRet CmdProtocal_CCoreCryptStore::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                            uint8_t* dst, size_t* len) {
    (void)crypt, (void)param, (void)dst, (void)len;
    // No other argument is looked at, so a null set gives ARGUMENTBAD whatever dst and len hold.
    return set == nullptr ? COSRet::ARGUMENTBAD : COSRet::CMDSET_NOT_SUPPORT;
}

COSRet CmdProtocal_CCoreCryptStore::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                              size_t len, CmdSet* set) {
    (void)crypt, (void)param, (void)src, (void)len;
    return set == nullptr ? COSRet::ARGUMENTBAD : COSRet::CMDSET_NOT_SUPPORT;
}
