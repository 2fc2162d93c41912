#pragma once
// The device commands of the fingerprint modules: one-byte commands with an
// optional payload, sent in module packets. A reply is a status byte
// (RecvParser_SModule) followed by the reply data, whose length the command's
// layout bounds. The HID and serial module families use the same codes for
// the same purposes.
#include <cstddef>
#include <cstdint>

#include "FPModuleLink.h"

enum class FPModuleCommand : uint8_t {
    DeviceInfo,        // version, record capacity, first record index, serial number
    ProductInfo,       // product id
    VersionString,     // the firmware's version text
    ImportKeyMaterial, // the caller's link key material, unchanged
    OpenSession,       // opens the link session; the reply is the link cipher's IV
    FormatStore,       // erases the module's record store
    Sign,              // SM2 signature by the module over the caller's bytes
    SetSessionKey,     // the SM2-wrapped link session key
    PressCount,        // presses per enrolment
    ChipId,
    ToLoader,          // switch to loader mode, with a guard word
    EraseFirmware,     // erase of the module firmware, with the guard block
    SelectiveSuspend,  // carries the idle-monitor request to the USB transport
    LineSpeed,         // the serial module's line speed, by speed code
    WriteSerial,       // the caller's bytes as the module's serial number
    LinkCalibration,   // a fixed byte pattern by which the serial module tunes its receiver
};

struct FPModuleCommandSpec {
    FPModuleCommand id;
    uint8_t code;
    FPModuleCipher cipher;
    // Bounds of the reply data the command's layout allows.
    size_t minReply;
    size_t maxReply;
};

constexpr size_t FPMODULE_REPLY_UNBOUNDED = SIZE_MAX;

// Layout of the device-information reply (0xA1).
constexpr size_t FPMODULE_INFO_VERSION_OFFSET = 0;
constexpr size_t FPMODULE_INFO_VERSION_SIZE = 4;
constexpr size_t FPMODULE_INFO_CAPACITY_OFFSET = 4;
constexpr size_t FPMODULE_INFO_FIRST_INDEX_OFFSET = 5;
constexpr size_t FPMODULE_INFO_SERIAL_OFFSET = 6;
constexpr size_t FPMODULE_INFO_SERIAL_SIZE = 32;
constexpr size_t FPMODULE_INFO_REPLY_MIN = FPMODULE_INFO_SERIAL_OFFSET + FPMODULE_INFO_SERIAL_SIZE;
// The product information (0xA7): a 64-byte record opening with the product
// id, big-endian.
constexpr size_t FPMODULE_PRODUCT_INFO_MIN = 64;
// Room of the version text and of the chip id in the device information.
constexpr size_t FPMODULE_VERSION_STRING_MAX = 127;
constexpr size_t FPMODULE_CHIP_ID_SIZE = 32;

constexpr FPModuleCommandSpec kFPModuleCommands[] = {
    {FPModuleCommand::DeviceInfo, 0xA1, FPModuleCipher::Session, FPMODULE_INFO_REPLY_MIN, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::ProductInfo, 0xA7, FPModuleCipher::Session, FPMODULE_PRODUCT_INFO_MIN,
     FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::VersionString, 0xA9, FPModuleCipher::Session, 0, FPMODULE_VERSION_STRING_MAX},
    {FPModuleCommand::ImportKeyMaterial, 0xB0, FPModuleCipher::Clear, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::OpenSession, 0xB1, FPModuleCipher::Clear, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::FormatStore, 0xB2, FPModuleCipher::Session, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::Sign, 0xB4, FPModuleCipher::Session, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::SetSessionKey, 0xB5, FPModuleCipher::Clear, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::PressCount, 0xB7, FPModuleCipher::Session, 1, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::ChipId, 0xFC, FPModuleCipher::Session, 0, FPMODULE_CHIP_ID_SIZE},
    {FPModuleCommand::ToLoader, 0xFD, FPModuleCipher::Clear, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::EraseFirmware, 0xFE, FPModuleCipher::Session, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::SelectiveSuspend, 0xFE, FPModuleCipher::Clear, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::LineSpeed, 0xA0, FPModuleCipher::Session, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::WriteSerial, 0xA2, FPModuleCipher::Clear, 0, FPMODULE_REPLY_UNBOUNDED},
    {FPModuleCommand::LinkCalibration, 0xA5, FPModuleCipher::Session, 0, FPMODULE_REPLY_UNBOUNDED},
};

// The rows stand in the order of FPModuleCommand, one each.
constexpr bool fpModuleCommandRowsInOrder() {
    size_t i = 0;
    for (const FPModuleCommandSpec& spec : kFPModuleCommands) {
        if (static_cast<size_t>(spec.id) != i++) return false;
    }
    return i == static_cast<size_t>(FPModuleCommand::LinkCalibration) + 1;
}
static_assert(fpModuleCommandRowsInOrder(), "one row per module command, in order");

constexpr const FPModuleCommandSpec& FPModuleCommand_Spec(FPModuleCommand id) {
    return kFPModuleCommands[static_cast<size_t>(id)];
}
