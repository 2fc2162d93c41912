// Replies of a match-on-chip module as its device class reads them: slot
// lists and index tables, system parameters, the enrolment and verification
// polls (with the matched identity), images and template comparisons. The
// first byte picks the operation; the rest is the module's replies, each a
// length byte, the status byte and that many data bytes (see fuzz_link.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "COSAPIRecord.h"
#include "FPAPI_MOCModule.h"
#include "fuzz_link.h"

namespace {

// Subclass of the match-on-chip module class, built over whatever link it is given; here that is
// the scripted link that replays the fuzzer's bytes.
class Module : public FPAPI_MOCModule {
public:
    explicit Module(std::unique_ptr<FPModuleLink> link) : FPAPI_MOCModule(std::move(link)) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t op = data[0];
    // Every byte after the selector becomes the module's replies, and the module takes ownership
    // of the link.
    Module module(std::unique_ptr<FPModuleLink>(new vtfuzz::ScriptedLink(data + 1, size - 1)));
    module.setImageReadyLimit(0);
    int handle = 0;
    void* dev = &handle;
    // The low three bits of op pick the operation; some cases read their arguments from its higher
    // bits.
    switch (op % 8) {
    case 0:
    case 1: {
        size_t count = 0;
        // The first call passes no output buffer to learn the count; a count above 4096 ends the
        // case before anything is allocated.
        if (((op % 8) == 0 ? module.getFPList(dev, nullptr, nullptr, &count)
                           : module.getFPListBios(dev, nullptr, nullptr, &count)) != COSRet::OK ||
            count > 4096) {
            break;
        }
        // One spare record keeps the vector non-empty, so data() is a real buffer even when the
        // reported count is zero.
        std::vector<_COSAPI_FPRecord> records(count + 1);
        (op % 8) == 0 ? module.getFPList(dev, nullptr, records.data(), &count)
                      : module.getFPListBios(dev, nullptr, records.data(), &count);
        break;
    }
    case 2: {
        // Bits 3 to 5 give zero to seven records and bits 6 and 7 give the table argument, e.g. op
        // 0x4A: 74 % 8 = 2, (74 >> 3) % 8 = 1 record, 74 >> 6 = 1.
        std::vector<_COSAPI_FPRecord> records((op >> 3) % 8);
        size_t count = records.size();
        module.readIndexTable(dev, nullptr, op >> 6, records.empty() ? nullptr : records.data(), &count);
        break;
    }
    case 3: {
        _AutoModuleSysParam param{};
        module.readSysPara(dev, nullptr, &param);
        break;
    }
    case 4: {
        _COSAPI_VerifyFPMessage message{};
        COSAPI_InitVerifyFPMessage(&message);
        message.mode = COSAPI_VERIFY_MODE_RANGE;
        message.range.start.type = COSAPI_FPDATA_INDEX;
        message.range.start.index = 0;
        message.range.count = 100;
        if (module.verifyFP(dev, nullptr, &message) == COSRet::OK) {
            _COSAPI_VerifyFPResult result{};
            COSAPI_InitVerifyFPResult(&result);
            // The count matches the single result structure passed in.
            size_t count = 1;
            module.getVerifyFPState(dev, nullptr, nullptr, &result, &count);
            COSAPI_FreeVerifyFPResult(&result);
        }
        COSAPI_FreeVerifyFPMessage(&message);
        break;
    }
    case 5: {
        _COSAPI_EnrollFPMessage message{};
        COSAPI_InitEnrollFPMessage(&message);
        message.record.type = COSAPI_FPDATA_INDEX;
        message.record.index = 1;
        message.pressCount = 6;
        if (module.enrollFP(dev, nullptr, &message) == COSRet::OK) {
            _COSAPI_FPRecord record{};
            module.getEnrollFPState(dev, nullptr, nullptr, &record);
            COSAPI_FreeFPRecord(&record);
        }
        COSAPI_FreeEnrollFPMessage(&message);
        break;
    }
    case 6: {
        size_t length = 0;
        // Bits 3 and 4 of op choose image type 0 to 3.
        const uint8_t type = (op >> 3) % 4;
        // As with the lists, a length query comes first; replies above 64 KiB are not read.
        if (module.getSensorImage(dev, nullptr, type, nullptr, &length) == COSRet::OK && length <= 65536) {
            std::vector<uint8_t> image(length + 1);
            module.getSensorImage(dev, nullptr, type, image.data(), &length);
        }
        break;
    }
    default: {
        // Two index records, slots 1 and 2, so the comparison has distinct inputs.
        _COSAPI_FPRecord a{}, b{};
        a.type = b.type = COSAPI_FPDATA_INDEX;
        a.index = 1;
        b.index = 2;
        module.isFPRecordsEqual(dev, nullptr, &a, &b);
        break;
    }
    }
    return 0;
}
