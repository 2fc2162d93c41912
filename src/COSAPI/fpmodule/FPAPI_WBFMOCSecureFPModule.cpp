/*
 * Carries the module's side of the secure connection over the WBF transport. connect_secure sends
 * the host nonce and key in one CMD_CONNECT packet, unscrambles the reply with
 * cert_protect_decrypt when protection is set, and parses it with buildDeviceRecord into the
 * device record. m_connected is set only by a connect whose record was built, and is cleared by a
 * connect or reconnect that fails once the module was asked; reconnect, secure enrolment begin and
 * commit, and identify confirm refuse to run without it. The connect reply is worked on in a
 * WipedCopy so its MAC is cleansed on every exit path.
 */
#include "FPAPI_WBFMOCSecureFPModule.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "COSAPIRecord.h"
#include "CmdProtocal.h"
#include "CmdSet_SModule.h"
#include "FPModuleSecrets.h"
#include "SecureModuleCA.h"
#include "alg_hash.h"

namespace {

// With MAC_SIZE these are the connect reply's fixed fields: 65 + 65 + 32 + 64 + 64 + 32 = 322,
// plus the 1-byte n and the 2-byte L, gives CONNECT_FIXED_SIZE 325.
constexpr size_t DIGEST_SIZE = 32;
constexpr size_t PUBLIC_KEY_SIZE = 65;  // an uncompressed P-256 point
constexpr size_t FIRMWARE_HASH_SIZE = 32;
constexpr size_t SIGNATURE_SIZE = 64;   // r || s

// The reply bytes a connect reply may hold, read front to back.
class ReplyReader {
public:
    ReplyReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}
    // The next n bytes, or NULL when the reply ends before them.
    const uint8_t* take(size_t n) {
        // m_pos never passes m_length, so the remainder cannot wrap, and comparing it with n keeps
        // a huge n from overflowing; a refused take leaves the position where it was.
        if (m_length - m_pos < n) return nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_pos = 0;
};

// A copy of reply bytes that is wiped when it goes: the connect reply
// carries the session's MAC.
struct WipedCopy {
    // The destructor cleanses the bytes whatever path the caller leaves by; copies are deleted so
    // the bytes exist once and are wiped once.
    WipedCopy(const uint8_t* data, size_t length) : bytes(data, data + length) {}
    ~WipedCopy() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    WipedCopy(const WipedCopy&) = delete;
    WipedCopy& operator=(const WipedCopy&) = delete;
    std::vector<uint8_t> bytes;
};

// Makes a blob holding length bytes from data; on failure the new blob is freed and *out is left
// as it was.
COSRet newBlob(const uint8_t* data, size_t length, _COSAPI_DATA_BLOB** out) {
    _COSAPI_DATA_BLOB* blob = nullptr;
    COSRet r = COSAPI_DataBlob_New(&blob);
    if (r != COSRet::OK) return r;
    r = COSAPI_DataBlob_Set(blob, data, length);
    if (r != COSRet::OK) {
        COSAPI_DataBlob_Free(&blob);
        return r;
    }
    *out = blob;
    return COSRet::OK;
}

}  // namespace

// The whole data-module behaviour comes from the base; this class only adds the secure-connection
// state.
FPAPI_WBFMOCSecureFPModule::FPAPI_WBFMOCSecureFPModule(BaseAPIEx_WBFKey* transport)
    : FPAPI_WBFMOCDataFPModule(transport) {}

FPAPI_WBFMOCSecureFPModule::~FPAPI_WBFMOCSecureFPModule() = default;

// Sends nothing to the module: it only sets the flag bootStepDone reports.
COSRet FPAPI_WBFMOCSecureFPModule::sdcp_bootloader_init() {
    m_bootStepDone = true;
    return COSRet::OK;
}

COSRet FPAPI_WBFMOCSecureFPModule::get_cert_sizes(void*, void*, size_t* size1, size_t* size2, size_t* size3) {
    // The link is checked before the pointers, so a missing link gives BASEAPI_INVALID even when
    // an argument is NULL; the sizes handed out are the stored ones, each CERT_SIZE (3072) from
    // construction.
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    if (size1 == nullptr || size2 == nullptr || size3 == nullptr) return COSRet::ARGUMENTBAD;
    *size1 = m_certSize1;
    *size2 = m_certSize2;
    *size3 = m_certSize3;
    return COSRet::OK;
}

COSRet FPAPI_WBFMOCSecureFPModule::set_cert_protect(void*, void*, bool protect) {
    // Only the flag changes; it takes effect at the next connect_secure.
    m_certProtect = protect;
    return COSRet::OK;
}

// Example: length 70 scrambles the blocks at offsets 0 and 32 (both below 38) and leaves bytes 64
// to 69; length 64 scrambles only offset 0; 32 or fewer bytes leave the data unchanged.
COSRet FPAPI_WBFMOCSecureFPModule::cert_protect_decrypt(uint8_t* data, size_t length) {
    if (data == nullptr) return COSRet::ARGUMENTBAD;
    const auto& seed = FPModuleSecrets_Current().certProtectSeed;
    uint8_t mask[DIGEST_SIZE];
    size_t maskLength = sizeof mask;
    COSRet r = COSRet::OK;
    // A failed hash skips the loop, and the mask is still cleansed below.
    if (CommUtil_sha256(seed.data(), seed.size(), mask, &maskLength) != CommRet::OK) r = COSRet::CRYPTO_FAIL;
    // Only blocks with bytes after them are scrambled: the tail of 1 to 32
    // bytes travels as it is.
    for (size_t offset = 0; r == COSRet::OK && length > DIGEST_SIZE && offset < length - DIGEST_SIZE;
         offset += DIGEST_SIZE) {
        uint8_t next[DIGEST_SIZE];
        size_t nextLength = sizeof next;
        if (CommUtil_sha256(mask, sizeof mask, next, &nextLength) != CommRet::OK) {
            r = COSRet::CRYPTO_FAIL;
            break;
        }
        std::memcpy(mask, next, sizeof mask);
        // The chained digest is cleansed as soon as it is copied, and the mask on every path after
        // the loop.
        OPENSSL_cleanse(next, sizeof next);
        for (size_t i = 0; i < DIGEST_SIZE; ++i) data[offset + i] ^= mask[i];
    }
    OPENSSL_cleanse(mask, sizeof mask);
    return r;
}

// Each field is taken only when the one before it was, so the first short field leaves every later
// pointer NULL and one check on the MAC covers them all; bytes after the MAC are ignored.
COSRet FPAPI_WBFMOCSecureFPModule::buildDeviceRecord(const uint8_t* reply, size_t length,
                                                     _COSAPI_SDCP_Handshake_Device** out) {
    ReplyReader in(reply, length);
    const uint8_t* nonceLength = in.take(1);
    if (nonceLength == nullptr) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = nonceLength[0];
    // take(0) yields a non-NULL pointer, so an n or L of 0 passes with an empty field.
    const uint8_t* nonce = in.take(n);
    const uint8_t* certLength = nonce != nullptr ? in.take(2) : nullptr;
    if (certLength == nullptr) return COSRet::RECEIVE_DATA_INVALID;
    // Big-endian: the bytes 0x01 0xF4 give L = 500; with n = 16 the reply then needs 325 + 16 +
    // 500 = 841 bytes.
    const size_t l = static_cast<size_t>(certLength[0]) << 8 | certLength[1];
    const uint8_t* cert = in.take(l);
    const uint8_t* deviceKey = cert != nullptr ? in.take(PUBLIC_KEY_SIZE) : nullptr;
    const uint8_t* firmwareKey = deviceKey != nullptr ? in.take(PUBLIC_KEY_SIZE) : nullptr;
    const uint8_t* firmwareHash = firmwareKey != nullptr ? in.take(FIRMWARE_HASH_SIZE) : nullptr;
    const uint8_t* modelSignature = firmwareHash != nullptr ? in.take(SIGNATURE_SIZE) : nullptr;
    const uint8_t* deviceSignature = modelSignature != nullptr ? in.take(SIGNATURE_SIZE) : nullptr;
    const uint8_t* mac = deviceSignature != nullptr ? in.take(MAC_SIZE) : nullptr;
    if (mac == nullptr) return COSRet::RECEIVE_DATA_INVALID;

    // The record builder takes no empty value, but a build without the CA
    // files must still hand out the module's values: an absent certificate
    // goes in as one placeholder byte and its field is emptied afterwards.
    static const uint8_t placeholder = 0;
    const SecureModuleCACertificate& ca1 = g_SecureModuleIssuingCA;
    const SecureModuleCACertificate& ca2 = g_SecureModuleRootCA;
    // A CA counts as present only with both data and a non-zero size.
    const bool ca1Present = ca1.data != nullptr && ca1.size != 0;
    const bool ca2Present = ca2.data != nullptr && ca2.size != 0;
    _COSAPI_SDCP_Handshake_Device* record = nullptr;
    COSRet r = COSAPI_SDCP_Handshake_Device_New(
        nonce, n, cert, l, ca1Present ? ca1.data : &placeholder, ca1Present ? ca1.size : 1,
        ca2Present ? ca2.data : &placeholder, ca2Present ? ca2.size : 1, deviceKey, PUBLIC_KEY_SIZE, firmwareKey,
        PUBLIC_KEY_SIZE, firmwareHash, FIRMWARE_HASH_SIZE, modelSignature, SIGNATURE_SIZE, deviceSignature,
        SIGNATURE_SIZE, mac, MAC_SIZE, &record);
    if (r != COSRet::OK) return r;
    // blob[2] and blob[3] are the issuing and root CA slots, in the order they were passed to the
    // builder.
    if (!ca1Present) r = COSAPI_DataBlob_Clear(record->blob[2]);
    if (r == COSRet::OK && !ca2Present) r = COSAPI_DataBlob_Clear(record->blob[3]);
    // A failed clear frees the record, so *out never gets a half-made one.
    if (r != COSRet::OK) {
        COSAPI_SDCP_Handshake_Device_Free(&record);
        return r;
    }
    *out = record;
    return COSRet::OK;
}

COSRet FPAPI_WBFMOCSecureFPModule::connect_secure(void* devHandle, void* devCtx,
                                                  const _COSAPI_SDCP_Handshake_Host* host,
                                                  _COSAPI_SDCP_Handshake_Device** device) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (host == nullptr || host->blob[0] == nullptr || host->blob[1] == nullptr || device == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    // Runs only after the arguments passed their first checks; the flag is set even when the
    // connect fails later.
    sdcp_bootloader_init();

    const _COSAPI_DATA_BLOB& nonce = *host->blob[0];
    const _COSAPI_DATA_BLOB& key = *host->blob[1];
    // A NULL value is accepted only with length 0, as an empty value.
    if ((nonce.data == nullptr && nonce.length != 0) || (key.data == nullptr && key.length != 0)) {
        return COSRet::ARGUMENTBAD;
    }
    // Both values and the command code travel in one module packet: longer
    // ones are refused before anything is sized from them, their sum near
    // the top of size_t included, and the connection stays as it was.
    constexpr size_t PAYLOAD_MAX = CmdProtocal::MODULE_PACKET_PAYLOAD_MAX - 1;
    if (nonce.length > PAYLOAD_MAX || key.length > PAYLOAD_MAX - nonce.length) return COSRet::DATA_LEN_ERROR;
    std::vector<uint8_t> payload;
    payload.reserve(nonce.length + key.length);
    payload.insert(payload.end(), nonce.data, nonce.data + nonce.length);
    payload.insert(payload.end(), key.data, key.data + key.length);

    // From here on the module's session is renewed or lost: only a record
    // built from its reply makes the object connected.
    m_connected = false;
    CmdSet_SModule reply;
    // An empty payload travels as NULL with length 0.
    r = command(devHandle, devCtx, CMD_CONNECT, payload.empty() ? nullptr : payload.data(), payload.size(), 0,
                &reply);
    // A failed command returns with m_connected already false.
    if (r != COSRet::OK) return r;
    // The decrypt works in place on the copy, and the copy is wiped however this method ends.
    WipedCopy data(reply.inData.get(), reply.inLen);
    // An empty reply is not unscrambled; it then fails in buildDeviceRecord for lack of the length
    // byte n.
    if (m_certProtect && !data.bytes.empty()) {
        r = cert_protect_decrypt(data.bytes.data(), data.bytes.size());
        if (r != COSRet::OK) return r;
    }
    _COSAPI_SDCP_Handshake_Device* record = nullptr;
    // A reply that does not parse returns here, leaving the object not connected.
    r = buildDeviceRecord(data.bytes.data(), data.bytes.size(), &record);
    if (r != COSRet::OK) return r;
    m_connected = true;
    *device = record;
    return COSRet::OK;
}

COSRet FPAPI_WBFMOCSecureFPModule::reconnect_secure(void* devHandle, void* devCtx,
                                                    const _COSAPI_SDCP_Reconnect_Host* host,
                                                    _COSAPI_SDCP_Reconnect_Device** device) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (host == nullptr || host->blob[0] == nullptr || device == nullptr) return COSRet::ARGUMENTBAD;
    // Argument errors and a missing connection return before any command, leaving m_connected as
    // it was.
    if (!m_connected) return COSRet::DEV_STATE_INVALID;

    const _COSAPI_DATA_BLOB& nonce = *host->blob[0];
    CmdSet_SModule reply;
    r = command(devHandle, devCtx, CMD_RECONNECT, nonce.length != 0 ? nonce.data : nullptr, nonce.length, 0, &reply);
    // Only the first MAC_SIZE bytes of the reply are used; a shorter reply ends the connection.
    if (r == COSRet::OK && reply.inLen < MAC_SIZE) r = COSRet::RECEIVE_DATA_INVALID;
    if (r == COSRet::OK) r = COSAPI_SDCP_Reconnect_Device_New(reply.inData.get(), MAC_SIZE, device);
    // A module that did not confirm the session may no longer hold it.
    if (r != COSRet::OK) m_connected = false;
    return r;
}

COSRet FPAPI_WBFMOCSecureFPModule::enroll_begin(void* devHandle, void* devCtx, _COSAPI_DATA_BLOB** out) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    if (!m_connected) return COSRet::DEV_STATE_INVALID;
    *out = nullptr;
    CmdSet_SModule reply;
    r = command(devHandle, devCtx, CMD_ENROLL_BEGIN, nullptr, 0, 0, &reply);
    if (r != COSRet::OK) return r;
    // Bytes after the 32-byte nonce are ignored.
    if (reply.inLen < NONCE_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    return newBlob(reply.inData.get(), NONCE_SIZE, out);
}

COSRet FPAPI_WBFMOCSecureFPModule::enroll_commit(void* devHandle, void* devCtx, const _COSAPI_DATA_BLOB* in) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (in == nullptr) return COSRet::ARGUMENTBAD;
    if (!m_connected) return COSRet::DEV_STATE_INVALID;
    // No reply is read; an empty value travels as NULL with length 0.
    return command(devHandle, devCtx, CMD_ENROLL_COMMIT, in->length != 0 ? in->data : nullptr, in->length, 0, nullptr);
}

COSRet FPAPI_WBFMOCSecureFPModule::enroll_discard(void* devHandle, void* devCtx) {
    // The module keeps a begun secure enrolment until it is aborted; saying
    // "discarded" without telling it would leave it waiting for the commit.
    return command(devHandle, devCtx, CMD_ABORT, nullptr, 0, 0, nullptr);
}

COSRet FPAPI_WBFMOCSecureFPModule::identify_confirm(void* devHandle, void* devCtx, const _COSAPI_DATA_BLOB* in,
                                                    _COSAPI_DATA_BLOB** out1, _COSAPI_DATA_BLOB** out2) {
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    if (in == nullptr || out1 == nullptr || out2 == nullptr) return COSRet::ARGUMENTBAD;
    if (!m_connected) return COSRet::DEV_STATE_INVALID;
    CmdSet_SModule reply;
    r = command(devHandle, devCtx, CMD_IDENTIFY_CONFIRM, in->length != 0 ? in->data : nullptr, in->length, 0,
                &reply);
    if (r != COSRet::OK) return r;
    // The reply is the 32-byte identity followed by the 32-byte MAC, 64 bytes at least.
    if (reply.inLen < IDENTITY_SIZE + MAC_SIZE) return COSRet::RECEIVE_DATA_INVALID;
    r = newBlob(reply.inData.get(), IDENTITY_SIZE, out1);
    if (r != COSRet::OK) return r;
    // A failure here leaves the identity in out1 for the caller to free.
    return newBlob(reply.inData.get() + IDENTITY_SIZE, MAC_SIZE, out2);
}

COSRet FPAPI_WBFMOCSecureFPModule::get_secure_fp_list(void* devHandle, void* devCtx,
                                                      _COSAPI_SDCP_SecureFingerType type, _COSAPI_FPRecord* records,
                                                      size_t* count) {
    // count and type are checked before the members, so these errors give BASEAPI_INVALID.
    if (count == nullptr || type < COSAPI_SDCP_FINGER_PLAIN || type > COSAPI_SDCP_FINGER_BOTH) {
        return COSRet::BASEAPI_INVALID;
    }
    COSRet r = checkMembers();
    if (r != COSRet::OK) return r;
    // A count of 0 leaves no first record to look at.
    const bool preset = records != nullptr && *count > 0 && records[0].type == COSAPI_FPDATA_DATA;

    CmdSet_SModule reply;
    r = command(devHandle, devCtx, CMD_SECURE_LIST, nullptr, 0, 0, &reply);
    if (r != COSRet::OK) return r;
    const uint8_t* slots = reply.inData.get();
    // Kind 1 is wanted unless only secure templates are asked for, kind 2 unless only plain ones
    // are; any other byte is never wanted. Example: slot bytes {0, 1, 2, 1} give one record for
    // SECURE (slot 2) and three for BOTH.
    auto wanted = [type](uint8_t kind) {
        return (kind == SLOT_PLAIN && type != COSAPI_SDCP_FINGER_SECURE) ||
               (kind == SLOT_SECURE && type != COSAPI_SDCP_FINGER_PLAIN);
    };
    size_t needed = 0;
    // Reply byte s is slot s, so the records come out in ascending slot order.
    for (size_t s = 0; s < reply.inLen; ++s) needed += wanted(slots[s]) ? 1 : 0;
    if (records == nullptr) {
        *count = needed;
        return COSRet::OK;
    }
    if (*count < needed) {
        *count = needed;
        return COSRet::BUFFER_TOO_SMALL;
    }

    std::vector<uint64_t> matched;
    for (size_t s = 0; s < reply.inLen; ++s) {
        if (!wanted(slots[s])) continue;
        // Data records are filled later from the slots' UUID rows; here only the slot numbers are
        // collected.
        if (preset) {
            matched.push_back(s);
        } else {
            // The record's position is matched.size() before the push, so record i gets the i-th
            // matched slot.
            r = setIndexRecord(&records[matched.size()], s);
            if (r != COSRet::OK) return r;
            matched.push_back(s);
        }
    }
    *count = matched.size();
    // With no matched slot nothing is read and the count is 0.
    if (!preset || matched.empty()) return COSRet::OK;

    std::vector<_UUIDRecord> rows;
    r = readUUIDRecords(devHandle, devCtx, matched, rows);
    if (r != COSRet::OK) return r;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Each row supplies its own slot number and UUID for record i.
        r = uuid2FPRecord(rows[i].slotNumber(), rows[i].uuid, rows[i].uuidLength, &records[i]);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}
