#pragma once
// The device operations that the fingerprint and customer disks share with
// the safe disks, on either disk transport: the challenge and the external
// authentication, the ISO area and the switch to the loader. A subclass
// names the link key its control blocks travel under.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "DevAPI.h"
#include "RecvParser_Merrow.h"

template <typename Transport>
class DevAPI_SectorDiskOps : public DevAPI {
public:
    ~DevAPI_SectorDiskOps() override = default;

    // Further arguments are ignored: the disk goes to its loader.
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    COSRet getChallenge(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    // Further argument: the key index (an int taken as a byte).
    COSRet externalAuth(void* devHandle, void* devCtx, ...) override;
    // Further arguments: size_t byte offset, const uint8_t* data, size_t length.
    COSRet writeISO(void* devHandle, void* devCtx, ...) override;
    // Further arguments: size_t byte offset, uint8_t* out, size_t* length.
    COSRet readISO(void* devHandle, void* devCtx, ...) override;

    COSRet diskToLoader(void* devHandle, void* devCtx);
    COSRet externalAuth(void* devHandle, void* devCtx, uint8_t keyIndex);
    static COSRet generateAuthData(size_t keyIndex, const uint8_t* challenge, size_t challengeLen, uint8_t* out,
                                   size_t* outLen);
    COSRet innerExternalAuth(void* devHandle, void* devCtx, size_t keyIndex, const uint8_t* data, size_t len);
    COSRet writeISO(void* devHandle, void* devCtx, size_t offset, const uint8_t* data, size_t len);
    COSRet readISO(void* devHandle, void* devCtx, size_t offset, uint8_t* out, size_t* len);

protected:
    DevAPI_SectorDiskOps(Transport* baseAPI, const CmdCryptParam* controlCrypt)
        : m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow), m_controlCrypt(controlCrypt) {}

    // The guards, then the class's supported mask against the one asked for.
    COSRet checkInfoRequest(uint32_t mask, const _COSAPI_DevInfo* info);

    Transport* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
    // The link key of the control blocks (loader switch, authentication).
    const CmdCryptParam* m_controlCrypt;
};

extern template class DevAPI_SectorDiskOps<BaseAPIEx_VudiVT>;
extern template class DevAPI_SectorDiskOps<BaseAPIEx_SafeDisk>;
