// Replies of a serial block loader as its class reads them: the version
// string and the answers to the image's block and digest records. The first
// byte picks the operation; the rest is the loader's replies, each a
// two-byte length, the status byte and that many data bytes (see
// fuzz_link.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "COSAPIDef.h"
#include "DevAPI_SerialBlockLoader.h"
#include "fuzz_link.h"

namespace {

class Loader : public DevAPI_SerialBlockLoader {
public:
    explicit Loader(std::unique_ptr<FPModuleLink> link)
        : DevAPI_SerialBlockLoader(std::move(link), DEVAPI_MODULE_PACKET_ROUTES) {}
};

void noProgress(void*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t op = data[0];
    Loader loader(std::unique_ptr<FPModuleLink>(new vtfuzz::ScriptedLink(data + 1, size - 1, 2)));
    int handle = 0;
    void* dev = &handle;
    if (op % 2 == 0) {
        _COSAPI_DevInfo info{};
        loader.getDeviceInfo(dev, nullptr, COSAPI_DEVINFO_VERSIONSTRING, &info);
    } else {
        // One whole block, or two and a short last one.
        static const std::vector<uint8_t> image(4096 * 2 + 100, 0x5A);
        loader.updateFPModuleCOS(dev, nullptr, image.data(), (op & 2) ? image.size() : 4096, noProgress, nullptr);
    }
    return 0;
}
