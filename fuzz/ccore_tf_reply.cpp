// Replies of a CCore TF card as its classes read them, through the real
// CCore transport and DeviceIo: key identities and load states, public keys,
// the bulk cipher's pieces (a 9000-byte input goes in three), identity and
// flash id, certificates read in pieces, free space, PIN retry counts and
// states. The card sits behind the DeviceIo test device type and answers
// each APDU with the next reply of the input.
//
// Input: the operation byte, the caller's output room (in units of 64
// bytes; 0: a length query), then the replies, each a two-byte length and
// that many bytes (the data and the status word, as the card sends them).
// When they run out, the card does not answer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AuthAPI_CCoreTF.h"
#include "BaseAPIEx_CCore.h"
#include "PNVBAPI_CCoreTF.h"
#include "fuzz_device.h"
#include "fuzz_quiet.h"

namespace {

class Card : public testdev::DeviceModel {
public:
    void reset(const uint8_t* data, size_t size) {
        m_data = data;
        m_size = size;
    }
    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override {
        if (!exchange.wantsReply) return DevRet::OK;
        if (m_size < 2) return DevRet::TIMEOUT;
        size_t n = static_cast<size_t>(m_data[0]) << 8 | m_data[1];
        m_data += 2;
        m_size -= 2;
        if (n > m_size) n = m_size;
        reply.assign(m_data, m_data + n);
        m_data += n;
        m_size -= n;
        if (reply.size() > exchange.replyCapacity) reply.resize(exchange.replyCapacity);
        return DevRet::OK;
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    vtfuzz::quietSyslog();
    auto& card = vtfuzz::DeviceBehindDeviceIo<Card>::get();
    if (card.handle() == nullptr) return 0;
    const uint8_t op = data[0];
    const uint32_t room = static_cast<uint32_t>(data[1]) * 64;
    card.model().reset(data + 2, size - 2);
    void* dev = card.handle();
    _cosDeviceContext context = card.context();
    void* ctx = &context;
    std::vector<uint8_t> buffer(room == 0 ? 1 : room);
    uint8_t* out = room == 0 ? nullptr : buffer.data();
    uint32_t outLength = room;
    static const uint8_t keyId[16] = {1, 2, 3};
    BaseAPIEx_CCore transport;
    if (op % 12 >= 10) {
        AuthAPI_CCoreTF auth(&transport);
        size_t count = 0;
        uint8_t state = 0;
        (op % 12 == 10) ? auth.getRetryCount(dev, ctx, 1, &count) : auth.getPINInitState(dev, ctx, 1, &state);
        return 0;
    }
    PNVBAPI_CCoreTF tf(&transport);
    switch (op % 12) {
    case 0: tf.getKeyID(dev, ctx, 1, out, &outLength); break;
    case 1: {
        uint8_t loaded[2];
        tf.keyLoaded(dev, ctx, 1, loaded);
        break;
    }
    case 2: tf.exportPubKey(dev, ctx, 1, out, &outLength); break;
    case 3:
    case 4: {
        static const std::vector<uint8_t> input(9000, 0x33);
        const uint32_t n = (op & 0x80) ? static_cast<uint32_t>(input.size()) : 16;
        (op % 12 == 3) ? tf.encryptWithWorkKey(dev, ctx, input.data(), n, keyId, out, &outLength)
                       : tf.decryptWithWorkKey(dev, ctx, input.data(), n, keyId, out, &outLength);
        break;
    }
    case 5: tf.whoAmI(dev, ctx, out, &outLength); break;
    case 6: tf.getFlashID(dev, ctx, out, &outLength); break;
    case 7: tf.readCert(dev, ctx, 1, out, &outLength); break;
    case 8: {
        uint32_t free = 0;
        tf.getFreeSpaceSize(dev, ctx, &free);
        break;
    }
    default: tf.destroySEKey(dev, ctx); break;
    }
    return 0;
}
