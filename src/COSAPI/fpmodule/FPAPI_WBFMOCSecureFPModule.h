#pragma once
// The fingerprint operations of the USB WBF match-on-chip modules with a
// secure connection: those of the data module, plus the module's side of the
// secure device connection (connect handshake, reconnect, secure enrolment,
// identification confirm, the list that tells secure templates from plain
// ones).
//
// These operations carry values between the caller and the module and build
// the facade's records; they check no signature, MAC or certificate. The
// caller does the host's cryptography (key agreement, chain validation,
// signature and MAC checks) and must not trust a connection before it has.
//
// The module's connect reply, in order (lengths big-endian): n (1 byte), the
// device nonce (n bytes), L (2 bytes), the module certificate (L bytes), two
// 65-byte public keys (device, firmware), a 32-byte firmware hash, two 64-byte
// signatures (model over the device key, device over hash and firmware key) and a
// 32-byte MAC: 325 + n + L bytes. The record handed out adds the two CA
// certificates of the chain (SecureModuleCA.h) after the module certificate.
#include <cstddef>
#include <cstdint>

#include "FPAPI_WBFMOCDataFPModule.h"

class FPAPI_WBFMOCSecureFPModule : public FPAPI_WBFMOCDataFPModule {
public:
    static constexpr size_t CERT_SIZE = 3072;

    static constexpr uint8_t CMD_CONNECT = 0xD1;
    static constexpr uint8_t CMD_RECONNECT = 0xD2;
    static constexpr uint8_t CMD_ENROLL_BEGIN = 0xD3;
    static constexpr uint8_t CMD_ENROLL_COMMIT = 0xD4;
    static constexpr uint8_t CMD_IDENTIFY_CONFIRM = 0xD6;
    static constexpr uint8_t CMD_SECURE_LIST = 0xD7;

    // Reply lengths: the reconnect MAC, the enrolment nonce, the identity and
    // MAC of an identification, and the fixed part of the connect reply.
    static constexpr size_t MAC_SIZE = 32;
    static constexpr size_t NONCE_SIZE = 32;
    static constexpr size_t IDENTITY_SIZE = 32;
    static constexpr size_t CONNECT_FIXED_SIZE = 325;

    // The secure list's byte per slot.
    static constexpr uint8_t SLOT_PLAIN = 1;
    static constexpr uint8_t SLOT_SECURE = 2;

    explicit FPAPI_WBFMOCSecureFPModule(BaseAPIEx_WBFKey* transport);
    ~FPAPI_WBFMOCSecureFPModule() override;

    COSRet get_cert_sizes(void* devHandle, void* devCtx, size_t* size1, size_t* size2, size_t* size3) override;
    // A new secure connection. Any failure once the module was asked leaves
    // the object not connected: the module's session is then unknown.
    COSRet connect_secure(void* devHandle, void* devCtx, const _COSAPI_SDCP_Handshake_Host* host,
                          _COSAPI_SDCP_Handshake_Device** device) override;
    // Needs the connection; a failure ends it, as for connect_secure.
    COSRet reconnect_secure(void* devHandle, void* devCtx, const _COSAPI_SDCP_Reconnect_Host* host,
                            _COSAPI_SDCP_Reconnect_Device** device) override;
    // The 32-byte nonce of a new secure enrolment in *out (NULL on failure).
    COSRet enroll_begin(void* devHandle, void* devCtx, _COSAPI_DATA_BLOB** out) override;
    COSRet enroll_commit(void* devHandle, void* devCtx, const _COSAPI_DATA_BLOB* in) override;
    // Ends the pending secure enrolment on the module (the abort command).
    COSRet enroll_discard(void* devHandle, void* devCtx) override;
    // The identity (out1) and MAC (out2) of the last identification.
    COSRet identify_confirm(void* devHandle, void* devCtx, const _COSAPI_DATA_BLOB* in, _COSAPI_DATA_BLOB** out1,
                            _COSAPI_DATA_BLOB** out2) override;
    // The slots holding plain (type 1), secure (2) or either (3) templates,
    // ascending, as index records; as data records when the first record is
    // preset to the data type. NULL records only count; too few give
    // BUFFER_TOO_SMALL with the number needed.
    COSRet get_secure_fp_list(void* devHandle, void* devCtx, _COSAPI_SDCP_SecureFingerType type,
                              _COSAPI_FPRecord* records, size_t* count) override;
    // Whether the module scrambles its connect reply (see cert_protect_decrypt).
    COSRet set_cert_protect(void* devHandle, void* devCtx, bool protect) override;

    // Marks the module's boot step done; always 0.
    COSRet sdcp_bootloader_init();
    // Unscrambles a protected connect reply in place: D = SHA-256(seed), then
    // for each whole 32-byte block that still has bytes after it,
    // D = SHA-256(D) and the block XOR D. The last 1 to 32 bytes stay as
    // they are. The seed is FPModuleSecrets::certProtectSeed.
    static COSRet cert_protect_decrypt(uint8_t* data, size_t length);

    bool bootStepDone() const { return m_bootStepDone; }
    bool connected() const { return m_connected; }
    bool certProtect() const { return m_certProtect; }

private:
    // Parses the connect reply into the device record.
    static COSRet buildDeviceRecord(const uint8_t* reply, size_t length, _COSAPI_SDCP_Handshake_Device** out);

    bool m_bootStepDone = false;
    bool m_connected = false;
    size_t m_certSize1 = CERT_SIZE;
    size_t m_certSize2 = CERT_SIZE;
    size_t m_certSize3 = CERT_SIZE;
    bool m_certProtect = false;
};
