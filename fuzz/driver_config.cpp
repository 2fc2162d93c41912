// The driver's JSON configuration document as the configuration classes read
// it (the whole document, and each part on its own as the classes are also
// handed their part's text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_quiet.h"
#include "DevConfigAll.h"
#include "DevConfigBIOSFinger.h"
#include "DevConfigDriverConfig.h"
#include "DevConfigOpLog.h"
#include "DevConfigSupportCOSType.h"
#include "DevConfigUSBID.h"

namespace {

template <class Part>
void parse(const std::string& text) {
    Part part;
    if (part.parseJson(text.c_str()) == COSRet::OK) (void)part.getJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtfuzz::quietSyslog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    parse<DevConfigAll>(text);
    parse<DevConfigBIOSFinger>(text);
    parse<DevConfigDriverConfig>(text);
    parse<DevConfigOpLog>(text);
    parse<DevConfigSupportCOSType>(text);
    parse<DevConfigUSBID>(text);
    return 0;
}
