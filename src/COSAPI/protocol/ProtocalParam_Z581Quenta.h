#pragma once
// The framing record of one command to the customer's cryptographic key:
// the session id the request carries and the reply must echo, and the
// command type. Build one per command: each record draws a fresh session id.
#include <cstdint>

#include "COSReturnCode.h"
#include "ProtocalParam.h"

class ProtocalParam_Z581Quenta : public ProtocalParam {
public:
    // The magic numbers of a request frame and of a reply frame.
    static constexpr uint8_t m_magic_number_send[4] = {'S', 'A', 'F', 'E'};
    static constexpr uint8_t m_magic_number_recv[4] = {'E', 'F', 'A', 'S'};
    // The command type of every command but the index-file write.
    static constexpr uint8_t COMMAND_TYPE[2] = {0x70, 0x04};

    // Draws the session id (see newSession); should the generator fail, the
    // id stays 0 and newSession tells why.
    ProtocalParam_Z581Quenta() { newSession(); }
    virtual ~ProtocalParam_Z581Quenta() = default;

    // A fresh session id from the system's cryptographic random generator,
    // so that a reply to another command (or another process) cannot pass
    // for this one's. CRYPTO_FAIL when the generator fails (sessionId is
    // then left as it was).
    COSRet newSession();

    uint16_t sessionId = 0;
    // Carried for the callers, which set 1; the transport does not read it.
    uint64_t reserved = 1;
    // Written in this order after the session id.
    uint8_t commandType[2] = {COMMAND_TYPE[0], COMMAND_TYPE[1]};
};
