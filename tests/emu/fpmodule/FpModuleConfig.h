#pragma once
// How an emulated USB WBF match-on-chip data module is made: its family (COS
// type), identity, firmware, store and behaviour.
#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FingerEvents.h"

namespace fpemu {

enum class ModuleMode : uint8_t {
    Normal,      // the module firmware: module packets
    Loader,      // the module's loader: APDUs, firmware blocks
    BootLoader,  // the sensor chip's ROM boot loader: raw packets
};

const char* moduleModeName(ModuleMode mode);

// One module family the emulator can be: its COS type, its DeviceIo device
// type and the USB ids it shows (one pair of that type), whether its host
// waits for the interrupt endpoint before each read, and the COS type its
// loader answers to (the loader keeps the device type).
struct ModuleFamily {
    int cosType;
    int32_t deviceType;
    uint16_t vendorId;
    uint16_t productId;
    bool interruptBeforeRead;
    int loaderCosType;
};

inline constexpr std::array<ModuleFamily, 4> kModuleFamilies = {{
    {194, 0x6a, 0x7c1e, 0x1055, false, 185},
    {198, 0x74, 0x7c1e, 0x8050, false, 200},
    {202, 0x75, 0x33a7, 0x2636, false, 204},
    {225, 0x6a, 0x7c1e, 0x1056, true, 185},
}};

// The ROM boot loader of the sensor chip (its own device type, COS type 160).
inline constexpr uint16_t kBootLoaderVendorId = 0x1c7a;
inline constexpr uint16_t kBootLoaderProductId = 0x1000;
inline constexpr int kBootLoaderCosType = 160;
inline constexpr int32_t kBootLoaderDeviceType = 0x5f;

const ModuleFamily* findModuleFamily(int cosType);

// Which guard word the module takes for the switch to its loader.
enum class ToLoaderForms : uint8_t {
    ByVersion,  // the form its firmware version calls for
    Both,
};

struct SlotTemplate {
    int finger = 0;     // identity of the finger enrolled in the slot
    bool bios = false;  // listed by the BIOS index table as well
};

struct FpModuleConfig {
    int cosType = 194;
    // USB ids to show instead of the family's (0: the family's).
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    // Version bytes of the system parameters (0xA1) as the module sends them;
    // the host adds one to the first. 00 00 00 0E: firmware line 1, revision
    // 14, which announces the link cipher, list verification and the product
    // id read from the module.
    std::array<uint8_t, 4> versionBytes = {0x00, 0x00, 0x00, 0x0E};
    std::string versionText = "V3.1.69_01|";
    // Version the module reports after a firmware write, when the image does
    // not carry a version text of its own.
    std::optional<std::string> versionAfterUpdate;
    // The 32-byte serial number (shorter texts are padded with '0'). Byte 22
    // selects the customer line of the host's feature rules.
    std::string serial = "VT209EMU000000000000000000000001";
    // Chip id (0xFC); every instance draws its own when none is given.
    std::optional<std::array<uint8_t, 32>> chipId;
    uint16_t productId16 = 0x0209;  // product information (0xA7)
    std::array<uint8_t, 4> loaderVersionBytes = {0x01, 0x00, 0x00, 0x03};

    uint8_t capacity = 32;
    uint8_t firstSlot = 0;
    uint8_t pressCount = 8;   // reported by 0xB7
    int enrollPresses = 0;    // good presses an enrolment needs; 0: as the host asks
    uint16_t matchScore = 100;
    std::map<uint16_t, SlotTemplate> templates;  // slots filled at start

    bool identityTable = true;       // false: the module answers 0xA5/0xA6 with 0xFC
    bool linkCipherSupported = true; // false: 0xB0 and 0xB5 answered with 0xFC
    std::optional<std::array<uint8_t, 16>> linkIv;  // drawn per instance when not given
    ToLoaderForms toLoaderForms = ToLoaderForms::ByVersion;
    bool checkImageHeader = true;    // loaders refuse images without the firmware magic

    // After a press the finger is taken as lifted at the next poll; when
    // false, the module reports "lift your finger" until a Lifted event.
    bool autoLift = true;

    // Reply pacing, carried out by whoever serves the module on a bus.
    int replyDelayMs = 0;
    int pollWaitDelayMs = 0;  // extra delay of a state poll that finds nothing new
    int reenumerateDelayMs = 100;

    uint16_t imageWidth = 160, imageHeight = 160;
    ModuleMode initialMode = ModuleMode::Normal;

    // The partner's template store (FpModuleAuxCommands.cpp): 0x50 to 0x56,
    // 0x5F and the multi-finger switch 0xA5/0xA6 in place of the identity
    // rows.
    bool partnerStore = false;
    // How long the validity check (0x08) takes before its answer.
    int deviceCheckDelayMs = 0;
    // Secure-connection modules (FpSecureFamilies.h): the model certificate
    // (DER) and its P-256 private key (PEM), issued by the test's own CA;
    // whether the connect reply goes scrambled (kCertProtectSeed).
    std::vector<uint8_t> secureModelCert;
    std::string secureModelKeyPem;
    bool secureCertProtect = false;
    // Match-on-host modules: the raw image of a finger event (its touch-th
    // image of that finger, from 0) at the sensor's raw size, row by row.
    // Unset, or an empty answer: a synthetic image.
    std::function<std::vector<uint8_t>(const FingerEvent& event, int touch, int width, int height)>
        rawImageSource;
};

}  // namespace fpemu
