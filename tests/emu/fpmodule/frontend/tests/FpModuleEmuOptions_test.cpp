/*
 * Checks parseFpModuleEmuOptions on three things: the defaults with no arguments, every option
 * reaching its field, and the refusal of wrong arguments with a non-empty message.
 */
#include "FpModuleEmuOptions.h"

#include <gtest/gtest.h>

using namespace fpemu;

namespace {

// The poll delay of 20 is set by the parser itself, so it appears even when no option is given.
TEST(FpModuleEmuOptions, DefaultsServeTheDriversModule) {
    FpModuleEmuOptions o;
    std::string error;
    ASSERT_TRUE(parseFpModuleEmuOptions({}, o, error)) << error;
    EXPECT_EQ(o.module.cosType, 194);
    EXPECT_EQ(o.module.versionText, "V3.1.69_01|");
    EXPECT_TRUE(o.module.linkCipherSupported);
    EXPECT_EQ(o.module.pollWaitDelayMs, 20);
    EXPECT_TRUE(o.script.empty());
    EXPECT_FALSE(o.help);
}

// Also checks the side effect of --link-key off on versionBytes, whose last byte becomes 0x01.
TEST(FpModuleEmuOptions, EveryOptionLandsInTheModule) {
    FpModuleEmuOptions o;
    std::string error;
    ASSERT_TRUE(parseFpModuleEmuOptions({"--cos", "225", "--usb-id", "7c1e:802a", "--firmware", "V3.1.60_01|",
                                         "--slots", "3:1,7:2", "--capacity", "40", "--first-slot", "2",
                                         "--press-count", "6", "--enroll-presses", "3", "--link-key", "off",
                                         "--identity-table", "off", "--script", "-", "--reply-delay", "5",
                                         "--poll-delay", "0", "--reenumerate-delay", "300", "--mode",
                                         "bootloader", "--fvc-db", "2"},
                                        o, error))
        << error;
    EXPECT_EQ(o.module.cosType, 225);
    EXPECT_EQ(o.module.vendorId, 0x7c1e);
    EXPECT_EQ(o.module.productId, 0x802a);
    EXPECT_EQ(o.module.versionText, "V3.1.60_01|");
    // Two slots come from "3:1,7:2", and slot 7 holds finger 2.
    ASSERT_EQ(o.module.templates.size(), 2u);
    EXPECT_EQ(o.module.templates.at(7).finger, 2);
    EXPECT_EQ(o.module.capacity, 40);
    EXPECT_EQ(o.module.firstSlot, 2);
    EXPECT_EQ(o.module.pressCount, 6);
    EXPECT_EQ(o.module.enrollPresses, 3);
    EXPECT_FALSE(o.module.linkCipherSupported);
    EXPECT_EQ(o.module.versionBytes[3], 0x01);
    EXPECT_FALSE(o.module.identityTable);
    EXPECT_EQ(o.script, "-");
    EXPECT_EQ(o.module.replyDelayMs, 5);
    EXPECT_EQ(o.module.pollWaitDelayMs, 0);
    EXPECT_EQ(o.module.reenumerateDelayMs, 300);
    EXPECT_EQ(o.module.initialMode, ModuleMode::BootLoader);
    EXPECT_EQ(o.fvcDatabase, 2);
}

TEST(FpModuleEmuOptions, WrongArgumentsAreNamed) {
    // Each case fails for one reason: an unknown COS type, a missing value, a wrong separator, no
    // colon, a non-digit slot, a capacity over 255, a word other than on or off, an unknown mode,
    // a sign, an unknown option, or a database outside 1 to 4.
    const std::vector<std::vector<std::string>> wrong = {
        {"--cos", "195"},     {"--cos"},          {"--usb-id", "7c1e-1055"}, {"--slots", "3"},
        {"--slots", "x:1"},   {"--capacity", "300"}, {"--link-key", "yes"}, {"--mode", "rom"},
        {"--reply-delay", "-1"}, {"--bogus"}, {"--fvc-db", "0"}, {"--fvc-db", "5"},
    };
    for (const auto& args : wrong) {
        // A fresh options object per case keeps one failure from affecting the next.
        FpModuleEmuOptions o;
        std::string error;
        EXPECT_FALSE(parseFpModuleEmuOptions(args, o, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
    EXPECT_NE(std::string(fpModuleEmuUsage()).find("--slots"), std::string::npos);
}

}  // namespace
