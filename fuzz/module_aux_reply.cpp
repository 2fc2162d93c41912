// Replies of a fingerprint module's self-tests and partner store as their
// classes read them: the SM4/SM2 self-tests and the validity check, stored
// templates and hashes, finger names, FIDO replies and the multi-finger
// flag. The first byte picks the operation, the second the caller's output
// room (0: a length query); the rest is the module's replies, each a
// two-byte length, the status byte and that many data bytes (see
// fuzz_link.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "COSAPIRecord.h"
#include "QMXVAPI_FPModule.h"
#include "TestAPI_FPModule.h"
#include "fuzz_link.h"

namespace {

class SelfTest : public TestAPI_FPModule {
public:
    explicit SelfTest(std::unique_ptr<FPModuleLink> link) : TestAPI_FPModule(std::move(link), {false, 0}) {}
};

class PartnerStore : public QMXVAPI_FPModule {
public:
    explicit PartnerStore(std::unique_ptr<FPModuleLink> link) : QMXVAPI_FPModule(std::move(link)) {}
};

std::unique_ptr<FPModuleLink> linkOf(const uint8_t* data, size_t size) {
    return std::unique_ptr<FPModuleLink>(new vtfuzz::ScriptedLink(data, size, 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t op = data[0];
    const size_t room = static_cast<size_t>(data[1]) * 16;
    data += 2;
    size -= 2;
    std::vector<uint8_t> buffer(room == 0 ? 1 : room);
    uint8_t* out = room == 0 ? nullptr : buffer.data();
    size_t outLen = room;
    int handle = 0;
    void* dev = &handle;
    _COSAPI_FPRecord record{};
    COSAPI_InitFPRecord_Index(&record, 1);
    switch (op % 8) {
    case 0: {
        SelfTest test(linkOf(data, size));
        test.testSM4(dev, nullptr, (op >> 3) % 3);
        test.checkDeviceValid(dev, nullptr);
        break;
    }
    case 1: SelfTest(linkOf(data, size)).testSM2(dev, nullptr, out, &outLen); break;
    case 2: PartnerStore(linkOf(data, size)).getTemplate(dev, nullptr, &record, out, &outLen); break;
    case 3: PartnerStore(linkOf(data, size)).getHash(dev, nullptr, &record, out, &outLen); break;
    case 4: {
        std::vector<char> name(room == 0 ? 1 : room);
        PartnerStore(linkOf(data, size)).getFingerName(dev, nullptr, &record, room == 0 ? nullptr : name.data(),
                                                        &outLen);
        break;
    }
    case 5: {
        static const uint8_t request[] = {0x01, 0x02, 0x03};
        PartnerStore(linkOf(data, size)).sendFidoCommand(dev, nullptr, request, sizeof request, out, &outLen);
        break;
    }
    default: {
        uint8_t flag = 0;
        PartnerStore(linkOf(data, size)).getMultiFingerFlag(dev, nullptr, &flag);
        break;
    }
    }
    COSAPI_FreeFPRecord(&record);
    return 0;
}
