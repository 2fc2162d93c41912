/*
 * Each tax operation is described as an Apdu, and exchange turns it into one command, sends it
 * through the base API's sendCommand under its cryptParam, maps the status word and returns the
 * bytes before it. Operations that send data and hand back the whole answer go through
 * dataExchange, and answerTo bounds that copy by the caller's capacity. The others check the
 * answer's length themselves and pick out what they need. The only state is the base API pointer
 * and the owned parser. guard runs first in every operation except importManagePubKey.
 */
#include "TaxAPI_TaxDisk.h"

#include "CmdSet_UKey.h"

namespace {

constexpr uint8_t kCla = 0x80;
constexpr uint8_t kInsChallenge = 0x84;
constexpr uint8_t kInsInitKey = 0xA0;
constexpr uint8_t kInsProtectPubKey = 0xA2;
constexpr uint8_t kInsExportKeys = 0xA4;
constexpr uint8_t kInsInternalAuth = 0xA6;
constexpr uint8_t kInsOpenOnline = 0xA8;
constexpr uint8_t kInsOpenOffline = 0xAC;
constexpr uint8_t kInsExternalAuth0 = 0xAE;
constexpr uint8_t kInsExternalAuth3 = 0xAF;
constexpr uint8_t kInsAuthState = 0xB0;
constexpr uint8_t kInsClearAuth = 0xB6;
constexpr uint8_t kInsSetMode = 0xB8;
constexpr uint8_t kInsGetMode = 0xBA;
constexpr uint8_t kExportTypeMax = 3;
constexpr uint32_t kAuthStateBytes = 3;

}  // namespace

// One APDU: header, optional data, optional Le.
struct TaxAPI_TaxDisk::Apdu {
    // ins has no default, so the brace form Apdu a{ins} sets it alone and leaves every other field
    // at the defaults below: p1 0, no data and no Le.
    uint8_t ins;
    uint8_t p1 = 0;
    const uint8_t* data = nullptr;
    size_t dataLen = 0;
    bool hasData = false;
    bool hasLe = false;
    size_t le = 0;
};

// The parser is created here and owned by m_recvParser; guard reports RECVPARSER_INVALID if that
// pointer is empty.
TaxAPI_TaxDisk::TaxAPI_TaxDisk(BaseAPIEx_VudiVT* baseAPI) : m_baseAPI(baseAPI), m_recvParser(new RecvParser_SKF) {}

TaxAPI_TaxDisk::~TaxAPI_TaxDisk() = default;

// Both pointers are checked before any argument, so a missing base API is reported even when the
// arguments are also bad.
COSRet TaxAPI_TaxDisk::guard() const {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    if (!m_recvParser) return COSRet::RECVPARSER_INVALID;
    return COSRet::OK;
}

COSRet TaxAPI_TaxDisk::exchange(void* dev, void* ctx, const Apdu& a, std::vector<uint8_t>* answer) {
    CmdSet_UKey out;
    CmdSet_UKey in;
    // Le 256 goes out as 00.
    const size_t le = a.le & 0xFF;
    if (a.hasData && a.hasLe) {
        out.compose(kCla, a.ins, a.p1, 0, a.data, a.dataLen, le);
    } else if (a.hasData) {
        out.compose(kCla, a.ins, a.p1, 0, a.data, a.dataLen);
    } else {
        out.compose(kCla, a.ins, a.p1, 0, le);
    }
    // The receive set is cleared before the send so that the answer copied afterwards comes only
    // from this exchange.
    COSRet r = in.resetInData();
    if (r != COSRet::OK) return r;
    ProtocalParam_Vudi p;
    CmdControlParam ctl;
    r = m_baseAPI->sendCommand(dev, ctx, &m_baseAPI->cryptParam, &ctl, &p, &out, &in);
    if (r != COSRet::OK) return r;
    // Any status other than success becomes the mapped error, and *answer is then left untouched.
    r = RecvParser_SKF::receiveData2COSRet(in.sw);
    if (r != COSRet::OK) return r;
    answer->assign(in.inData.get(), in.inData.get() + in.inLen);
    return COSRet::OK;
}

// On BUFFER_TOO_SMALL neither out nor *outLength changes. For example, a 70-byte answer against a
// capacity of 64 fails and *outLength stays 64. An empty answer succeeds with *outLength set to 0.
COSRet TaxAPI_TaxDisk::answerTo(const std::vector<uint8_t>& answer, uint8_t* out, size_t* outLength) {
    // The caller's room decides, not an assumed 256 bytes.
    if (answer.size() > *outLength) return COSRet::BUFFER_TOO_SMALL;
    std::copy(answer.begin(), answer.end(), out);
    *outLength = answer.size();
    return COSRet::OK;
}

COSRet TaxAPI_TaxDisk::getChallenge(void* dev, void* ctx, uint8_t* out, size_t length) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Length must be between 1 and 256 bytes. 256 is sent as Le 00.
    if (out == nullptr || length == 0 || length > ANSWER_MAX) return COSRet::ARGUMENTBAD;
    Apdu a{kInsChallenge};
    a.hasLe = true;
    a.le = length;
    std::vector<uint8_t> answer;
    r = exchange(dev, ctx, a, &answer);
    if (r != COSRet::OK) return r;
    // An answer shorter than requested is rejected. A longer one is truncated to the first length
    // bytes.
    if (answer.size() < length) return COSRet::RECEIVE_DATA_INVALID;
    std::copy(answer.begin(), answer.begin() + static_cast<long>(length), out);
    return COSRet::OK;
}

COSRet TaxAPI_TaxDisk::initKey(void* dev, void* ctx, uint8_t* data, size_t length) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // The key data must be exactly 64 bytes, and only the status word of the answer is used.
    if (data == nullptr || length != KEY_DATA_SIZE) return COSRet::ARGUMENTBAD;
    Apdu a{kInsInitKey};
    a.hasData = true;
    a.data = data;
    a.dataLen = length;
    std::vector<uint8_t> answer;
    return exchange(dev, ctx, a, &answer);
}

// Refused without reading any argument, and without running guard.
COSRet TaxAPI_TaxDisk::importManagePubKey(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet TaxAPI_TaxDisk::readProtectPubKey(void* dev, void* ctx, uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (out == nullptr || outLength == nullptr) return COSRet::ARGUMENTBAD;
    Apdu a{kInsProtectPubKey};
    // le stays 0, so Le goes out as 00 and the whole answer, up to the caller's capacity, is
    // returned.
    a.hasLe = true;
    std::vector<uint8_t> answer;
    r = exchange(dev, ctx, a, &answer);
    if (r != COSRet::OK) return r;
    return answerTo(answer, out, outLength);
}

COSRet TaxAPI_TaxDisk::exportKeys(void* dev, void* ctx, uint8_t type, uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // type is sent as P1, so only 0 to 3 are accepted.
    if (out == nullptr || outLength == nullptr || type > kExportTypeMax) return COSRet::ARGUMENTBAD;
    Apdu a{kInsExportKeys};
    a.p1 = type;
    a.hasLe = true;
    std::vector<uint8_t> answer;
    r = exchange(dev, ctx, a, &answer);
    if (r != COSRet::OK) return r;
    return answerTo(answer, out, outLength);
}

COSRet TaxAPI_TaxDisk::dataExchange(void* dev, void* ctx, uint8_t ins, const uint8_t* in, size_t inLength,
                                    uint8_t* out, size_t* outLength) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // A null input is allowed only with a zero length. The input is capped at 255 bytes, the most
    // a one-byte Lc carries.
    if (out == nullptr || outLength == nullptr || (in == nullptr && inLength != 0) || inLength > DATA_MAX) {
        return COSRet::ARGUMENTBAD;
    }
    Apdu a{ins};
    a.hasData = true;
    a.data = in;
    a.dataLen = inLength;
    std::vector<uint8_t> answer;
    r = exchange(dev, ctx, a, &answer);
    if (r != COSRet::OK) return r;
    return answerTo(answer, out, outLength);
}

COSRet TaxAPI_TaxDisk::internalAuth(void* dev, void* ctx, const uint8_t* in, size_t inLength, uint8_t* out,
                                    size_t* outLength) {
    return dataExchange(dev, ctx, kInsInternalAuth, in, inLength, out, outLength);
}

COSRet TaxAPI_TaxDisk::openDiskOnline(void* dev, void* ctx, const uint8_t* in, size_t inLength, uint8_t* out,
                                      size_t* outLength) {
    return dataExchange(dev, ctx, kInsOpenOnline, in, inLength, out, outLength);
}

COSRet TaxAPI_TaxDisk::openDiskOffline(void* dev, void* ctx, const uint8_t* in, size_t inLength, uint8_t* out,
                                       size_t* outLength) {
    return dataExchange(dev, ctx, kInsOpenOffline, in, inLength, out, outLength);
}

// data1 and length1 are not read. Only data2 is sent, and its length is capped at DATA_MAX.
COSRet TaxAPI_TaxDisk::externalAuth(void* dev, void* ctx, uint8_t type, const uint8_t*, size_t, const uint8_t* data2,
                                    size_t length2) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if ((type != 0 && type != 3) || (data2 == nullptr && length2 != 0) || length2 > DATA_MAX) {
        return COSRet::ARGUMENTBAD;
    }
    // type 0 selects AE and type 3 selects AF; any other type was refused above.
    Apdu a{type == 0 ? kInsExternalAuth0 : kInsExternalAuth3};
    a.hasData = true;
    a.data = data2;
    a.dataLen = length2;
    std::vector<uint8_t> answer;
    return exchange(dev, ctx, a, &answer);
}

COSRet TaxAPI_TaxDisk::getAuthState(void* dev, void* ctx, uint32_t which, uint32_t* state) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (state == nullptr) return COSRet::ARGUMENTBAD;
    Apdu a{kInsAuthState};
    a.hasLe = true;
    std::vector<uint8_t> answer;
    r = exchange(dev, ctx, a, &answer);
    if (r != COSRet::OK) return r;
    // which picks one of the three state bytes (0 to 2). It is checked only after the exchange has
    // run.
    if (which >= kAuthStateBytes) return COSRet::ARGUMENTBAD;
    // The answer must reach the chosen byte. For example, which 2 needs at least 3 bytes.
    if (answer.size() <= which) return COSRet::RECEIVE_DATA_INVALID;
    *state = answer[which];
    return COSRet::OK;
}

COSRet TaxAPI_TaxDisk::clearAuthState(void* dev, void* ctx) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    Apdu a{kInsClearAuth};
    // The Le of 00 is sent, but any answer bytes are dropped; only the status word counts.
    a.hasLe = true;
    std::vector<uint8_t> answer;
    return exchange(dev, ctx, a, &answer);
}

COSRet TaxAPI_TaxDisk::setWorkMode(void* dev, void* ctx, uint8_t mode) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    Apdu a{kInsSetMode};
    a.hasData = true;
    // The single data byte is the mode itself, pointed to in this frame for the duration of the
    // exchange.
    a.data = &mode;
    a.dataLen = 1;
    std::vector<uint8_t> answer;
    return exchange(dev, ctx, a, &answer);
}

COSRet TaxAPI_TaxDisk::getWorkMode(void* dev, void* ctx, uint8_t* mode) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (mode == nullptr) return COSRet::ARGUMENTBAD;
    Apdu a{kInsGetMode};
    a.hasLe = true;
    a.le = 1;
    std::vector<uint8_t> answer;
    r = exchange(dev, ctx, a, &answer);
    if (r != COSRet::OK) return r;
    // Le 1 requests one byte. An empty answer is rejected, and any extra bytes are ignored.
    if (answer.empty()) return COSRet::RECEIVE_DATA_INVALID;
    *mode = answer[0];
    return COSRet::OK;
}
