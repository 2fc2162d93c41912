#pragma once
// The PIN operations of the fingerprint, customer, safe and Vudi disks, one
// disk command each:
//   53 verify       PIN                 (typed disks: T, PIN)
//   54 change       old PIN, FF, new PIN (typed: T, old, FF, new)
//   52 retry count and initialisation state: reply byte 0 is 0 once the PIN
//      is set, byte 1 the tries left (typed: T sent)
//   51 verify state (T << 4) | 1: status 0 verified, 0D not
// The FF separates the PINs on the wire, so a PIN holding FF is refused.
// The customer disk's commands carry the PIN type first ("typed").
#include <initializer_list>
#include <memory>
#include <utility>

#include "AuthAPI.h"
#include "BaseAPIEx_SectorDisk.h"
#include "CmdControlParam.h"
#include "CmdSet_Merrow.h"
#include "RecvParser_Merrow.h"

// A PIN pointer and length that agree: both given, or neither.
bool AuthAPI_DiskPINGiven(const uint8_t* pin, size_t len);
// The same, and without the byte FF, which separates the two PINs of a
// change.
bool AuthAPI_DiskPINUsable(const uint8_t* pin, size_t len);

template <typename Transport>
class AuthAPI_DiskPIN : public AuthAPI {
public:
    ~AuthAPI_DiskPIN() override = default;

    COSRet verifyPIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* pin, size_t length) override;
    COSRet changePIN(void* devHandle, void* devCtx, uint8_t pinType, const uint8_t* oldPin, size_t oldLength,
                     const uint8_t* newPin, size_t newLength) override;
    COSRet getRetryCount(void* devHandle, void* devCtx, uint8_t pinType, size_t* count) override;
    COSRet getPINInitState(void* devHandle, void* devCtx, uint8_t pinType, uint8_t* state) override;
    COSRet getPINVerifyState(void* devHandle, void* devCtx, uint8_t pinType, uint8_t* state) override;

protected:
    AuthAPI_DiskPIN(Transport* baseAPI, const CmdCryptParam* cryptParam, bool typed)
        : m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow), m_cryptParam(cryptParam), m_typed(typed) {}

    // Sends `cmd` with the PIN type first (typed disks) and the parts given.
    COSRet pinCommand(void* devHandle, void* devCtx, const CmdControlParam* ctl, uint8_t cmd, uint8_t pinType,
                      bool sendType, std::initializer_list<std::pair<const uint8_t*, size_t>> parts,
                      CmdSet_Merrow* in);
    COSRet guard() const;

    Transport* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
    const CmdCryptParam* m_cryptParam;
    bool m_typed;
};

extern template class AuthAPI_DiskPIN<BaseAPIEx_Vudi>;
extern template class AuthAPI_DiskPIN<BaseAPIEx_VudiVT>;
extern template class AuthAPI_DiskPIN<BaseAPIEx_SafeDisk>;
