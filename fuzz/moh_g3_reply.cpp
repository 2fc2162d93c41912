// The match-on-host G3 operations as they read the module and the host's
// files: sensor parameters (0x47), images of every type, the 0x21 raw image
// of the enrolment and verification polls (prepared for the sensor and fed
// to the algorithm), a candidate's template file and the decision-data file.
//
// Input: the operation byte, the sensor byte, then for a verification a
// template (two-byte length, bytes; stored in slot 0 as a record file) and
// for the decision-data case a file (one-byte length, bytes); the rest is
// the module's replies, each a two-byte length, the status byte and that
// many data bytes (see fuzz_link.h).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "COSAPIRecord.h"
#include "FPAPI_MOHG3Module.h"
#include "LocalStorage_MOH.h"
#include "MOHRecord.h"
#include "fuzz_link.h"
#include "fuzz_quiet.h"
#include "fuzz_scratch.h"
#include "g3_support.h"

namespace {

// The sensors of the G3 families: no preparation, transpose and rescale,
// crop first.
const MOHG3Sensor kSensors[] = {
    {"RU528", 29, 20, 120, 25, 0, 0, 120, 25, 0, 0, 0},
    {"ZE520", 19, 16, 64, 80, 0, 0, 57, 46, 1, 1, 0},
    {"ZE520", 19, 12, 96, 112, 86, 107, 57, 46, 1, 1, 1},
};

class Module : public FPAPI_MOHG3Module {
public:
    Module(std::unique_ptr<FPModuleLink> link, const MOHG3Sensor& sensor) : FPAPI_MOHG3Module(std::move(link), sensor) {}
};

// Takes a length-prefixed block off the front of the input.
bool take(const uint8_t*& data, size_t& size, size_t lengthBytes, std::vector<uint8_t>* out) {
    if (size < lengthBytes) return false;
    size_t n = data[0];
    if (lengthBytes == 2) n = n << 8 | data[1];
    data += lengthBytes;
    size -= lengthBytes;
    if (n > size) n = size;
    out->assign(data, data + n);
    data += n;
    size -= n;
    return true;
}

void pollEnrolment(Module& module, void* dev, int polls) {
    for (int i = 0; i < polls; ++i) {
        _COSAPI_FPRecord record{};
        COSAPI_InitFPRecord(&record);
        const COSRet r = module.getEnrollFPState(dev, nullptr, nullptr, &record);
        COSAPI_FreeFPRecord(&record);
        if (r == COSRet::OK || !module.algorithmOpen()) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    vtfuzz::quietSyslog();
    vtfuzz::quietAlgorithm();
    // Each input starts from empty host stores: no template, decision data
    // or images of an earlier input.
    const std::string& root = vtfuzz::ScratchRoot::get().path();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) std::filesystem::remove_all(entry, ec);
    const uint8_t op = data[0];
    const MOHG3Sensor& sensor = kSensors[data[1] % 3];
    data += 2;
    size -= 2;

    std::vector<uint8_t> file;
    if (op % 6 == 4 && !take(data, size, 2, &file)) return 0;
    if (op % 6 == 5 && !take(data, size, 1, &file)) return 0;
    Module module(std::unique_ptr<FPModuleLink>(new vtfuzz::ScriptedLink(data, size, 2)), sensor);
    int handle = 0;
    void* dev = &handle;
    switch (op % 6) {
    case 0: {
        _COSAPI_FPSensorParam param{};
        module.getFPSensorParam(dev, nullptr, &param);
        module.calibrateFP(dev, nullptr);
        break;
    }
    case 1: {
        static const uint8_t types[] = {0, 1, 2, 4};
        const uint8_t type = types[(op >> 3) % 4];
        size_t length = 0;
        if (module.getSensorImage(dev, nullptr, type, nullptr, &length) == COSRet::OK && length <= 65536) {
            std::vector<uint8_t> image(length + 1);
            module.getSensorImage(dev, nullptr, type, image.data(), &length);
        }
        break;
    }
    case 2:
    case 5: {
        if (op % 6 == 5) {
            // The decision data of this sensor, as the last closing left them.
            const std::string path = module.decisionDataPath();
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                        static_cast<std::streamsize>(file.size()));
        }
        _COSAPI_EnrollFPMessage message{};
        COSAPI_InitEnrollFPMessage(&message);
        COSAPI_InitFPRecord_Index(&message.record, 1);
        if (module.enrollFP(dev, nullptr, &message) == COSRet::OK) pollEnrolment(module, dev, 3);
        COSAPI_FreeEnrollFPMessage(&message);
        break;
    }
    default: {
        // op 3: the candidate slot empty; op 4: slot 0 holds the template.
        if (op % 6 == 4) {
            MOHRecord* rec = nullptr;
            if (file.empty() || LocalStorage_MOH::initMOHRecord(file.data(), file.size(), &rec) != COSRet::OK) break;
            const COSRet written = module.templateStore()->writeRecord(size_t{0}, rec);
            LocalStorage_MOH::freeMOHRecord(rec);
            if (written != COSRet::OK) break;
        }
        _COSAPI_VerifyFPMessage message{};
        COSAPI_InitVerifyFPMessage(&message);
        message.mode = COSAPI_VERIFY_MODE_RANGE;
        message.range.start.type = COSAPI_FPDATA_INDEX;
        message.range.start.index = 0;
        message.range.count = 2;
        if (module.verifyFP(dev, nullptr, &message) == COSRet::OK) {
            for (int i = 0; i < 3; ++i) {
                _COSAPI_VerifyFPResult results[2];
                for (auto& r : results) COSAPI_InitVerifyFPResult(&r);
                size_t count = 2;
                const COSRet r = module.getVerifyFPState(dev, nullptr, nullptr, results, &count);
                for (auto& res : results) COSAPI_FreeVerifyFPResult(&res);
                if (r != COSRet::DEV_WAITING) break;
            }
        }
        COSAPI_FreeVerifyFPMessage(&message);
        break;
    }
    }
    module.abortFP(dev, nullptr);
    return 0;
}
