#pragma once
// The tax interface of the tax disk: each operation is one short APDU with
// CLA 80 in a disk command sector (command code 0), always under the
// transport's link key; the reply's status word is mapped by RecvParser_SKF
// and the bytes before it are the answer.
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "RecvParser_SKF.h"
#include "TaxAPI.h"

class TaxAPI_TaxDisk : public TaxAPI {
public:
    // The most one answer holds (Le 00) and one command carries (one-byte Lc).
    static constexpr size_t ANSWER_MAX = 256;
    static constexpr size_t DATA_MAX = 255;
    static constexpr size_t KEY_DATA_SIZE = 64;

    explicit TaxAPI_TaxDisk(BaseAPIEx_VudiVT* baseAPI);
    ~TaxAPI_TaxDisk() override;

    COSRet getChallenge(void* devHandle, void* devCtx, uint8_t* out, size_t length) override;
    COSRet initKey(void* devHandle, void* devCtx, uint8_t* data, size_t length) override;
    COSRet importManagePubKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length) override;
    COSRet readProtectPubKey(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    COSRet exportKeys(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength) override;
    COSRet internalAuth(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                        size_t* outLength) override;
    COSRet openDiskOnline(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                          size_t* outLength) override;
    COSRet openDiskOffline(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                           size_t* outLength) override;
    COSRet externalAuth(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data1, size_t length1,
                        const uint8_t* data2, size_t length2) override;
    COSRet getAuthState(void* devHandle, void* devCtx, uint32_t which, uint32_t* state) override;
    COSRet clearAuthState(void* devHandle, void* devCtx) override;
    COSRet setWorkMode(void* devHandle, void* devCtx, uint8_t mode) override;
    COSRet getWorkMode(void* devHandle, void* devCtx, uint8_t* mode) override;

private:
    struct Apdu;
    // Runs the APDU; on status 9000 the answer is in *answer.
    COSRet exchange(void* devHandle, void* devCtx, const Apdu& apdu, std::vector<uint8_t>* answer);
    // An APDU with data whose whole answer goes to out (capacity *outLength).
    COSRet dataExchange(void* devHandle, void* devCtx, uint8_t ins, const uint8_t* in, size_t inLength, uint8_t* out,
                        size_t* outLength);
    COSRet answerTo(const std::vector<uint8_t>& answer, uint8_t* out, size_t* outLength);
    COSRet guard() const;

    BaseAPIEx_VudiVT* m_baseAPI;
    std::unique_ptr<RecvParser_SKF> m_recvParser;
};
