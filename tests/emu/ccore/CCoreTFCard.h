#pragma once
// The CCore TF card as a device model of the DeviceIo test device type: each
// exchange carries one APDU (CLA INS P1 P2, then 00 and a two-byte Lc and
// the data when there are data), and the answer is the reply data followed
// by SW1 SW2. The card keeps its PIN, three key-pair slots, working keys,
// bulk cipher runs, certificates and identity, and records every APDU.
//
// The working-key cipher of this card is a stand-in: each byte XOR 0x5A
// (encrypt and decrypt alike), enough to see that every piece went through.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestDevType.h"

namespace ccoreemu {

using Bytes = std::vector<uint8_t>;

struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    bool operator==(const Apdu& o) const {
        return cla == o.cla && ins == o.ins && p1 == o.p1 && p2 == o.p2 && data == o.data;
    }
};

class CCoreTFCard : public testdev::DeviceModel {
public:
    static constexpr uint8_t CIPHER_MASK = 0x5A;

    CCoreTFCard();

    DevRet exchange(const testdev::Exchange& exchange, Bytes& reply) override;

    std::vector<Apdu> apdus() const;
    void clearApdus();

    // Card state the tests set or read.
    void setPin(const Bytes& pin);
    Bytes pin() const;
    uint8_t retries() const;
    void setPublicKeyReply(uint32_t slot, Bytes reply);
    void setCertificate(uint32_t id, Bytes cert);
    std::optional<Bytes> certificate(uint32_t id) const;
    // The next APDU of this INS and P1 is refused with this status word.
    void refuse(uint8_t ins, uint8_t p1, uint16_t sw);
    // The next reply is exactly these bytes (data and status word).
    void answerNext(Bytes reply);
    void setFreeSpace(uint32_t bytes);

private:
    Bytes run(const Apdu& a);
    Bytes pinCommand(const Apdu& a);
    Bytes bulkCommand(const Apdu& a);
    Bytes certCommand(const Apdu& a);

    mutable std::mutex m_;
    std::vector<Apdu> apdus_;
    Bytes pin_ = {'1', '2', '3', '4', '5', '6'};
    uint8_t retries_ = 3;
    uint8_t initState_ = 0;
    bool verified_ = false;
    std::map<uint32_t, Bytes> publicKeys_;
    std::map<uint32_t, Bytes> certs_;
    std::map<std::pair<uint8_t, uint8_t>, uint16_t> refusals_;
    std::optional<Bytes> nextReply_;
    uint32_t freeSpace_ = 0x010000;
    // A running bulk operation or certificate transfer.
    size_t bulkAnnounced_ = 0;
    size_t bulkSeen_ = 0;
    uint32_t certId_ = 0;
    size_t certAnnounced_ = 0;
    Bytes certIncoming_;
    size_t certReadAt_ = 0;
};

}  // namespace ccoreemu
