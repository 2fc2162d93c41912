/*
 * Checks the command sets that the codecs accept. It covers each set's name text and its empty
 * reply fields after construction, and how resetInData reuses its reply buffer. It also covers the
 * argument rules of each compose form. Refused compose calls must leave the earlier fields in
 * place. Sets holding their own bytes (the LockModule package and UKeyBin) must not follow later
 * changes to the caller's buffer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_Merrow.h"
#include "CmdSet_PureBinStream.h"
#include "CmdSet_Reader.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_Simplest.h"
#include "CmdSet_TMCBinCmd.h"
#include "CmdSet_TMCTextCmd.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyBin.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx2.h"
#include "CmdSet_UKeyEx_LittleEndian.h"
#include "CmdSet_UartUKeyEx.h"
#include "CmdSet_ZIR.h"

namespace {

// The codecs dispatch on these texts.
TEST(CmdSet, NamesOfAllSets) {
    // Eighteen factories, each paired with the exact name its set must report.
    const std::pair<std::function<std::unique_ptr<CmdSet>()>, std::string> sets[] = {
        {[] { return std::make_unique<CmdSet_SModule>(); }, "CMDSET_SMODULE"},
        {[] { return std::make_unique<CmdSet_SModuleBin>(); }, "CMDSET_SMODULEBIN"},
        {[] { return std::make_unique<CmdSet_BinStream>(); }, "CMDSET_BINSTREAM"},
        {[] { return std::make_unique<CmdSet_PureBinStream>(); }, "CMDSET_PUREBINSTREAM"},
        {[] { return std::make_unique<CmdSet_LockModule>(); }, "CMDSET_LOCKMODULE"},
        {[] { return std::make_unique<CmdSet_LockModuleBin>(); }, "CMDSET_LOCKMODULEBIN"},
        {[] { return std::make_unique<CmdSet_Merrow>(); }, "CMDSET_MERROW"},
        {[] { return std::make_unique<CmdSet_Reader>(); }, "CMDSET_READER"},
        {[] { return std::make_unique<CmdSet_Simplest>(); }, "CMDSET_SIMPLEST"},
        {[] { return std::make_unique<CmdSet_ZIR>(); }, "CMDSET_ZIR"},
        {[] { return std::make_unique<CmdSet_TMCBinCmd>(); }, "CMDSET_TMCBINCMD"},
        {[] { return std::make_unique<CmdSet_TMCTextCmd>(); }, "CMDSET_TMCTEXTCMD"},
        {[] { return std::make_unique<CmdSet_UKey>(); }, "CMDSET_UKEY"},
        {[] { return std::make_unique<CmdSet_UKeyBin>(); }, "CMDSET_UKEYBIN"},
        {[] { return std::make_unique<CmdSet_UKeyEx>(); }, "CMDSET_UKEYEX"},
        {[] { return std::make_unique<CmdSet_UKeyEx2>(); }, "CMDSET_UKEYEX2"},
        {[] { return std::make_unique<CmdSet_UKeyEx_LittleEndian>(); }, "CMDSET_UKEYEX_LITTLEENDIAN"},
        {[] { return std::make_unique<CmdSet_UartUKeyEx>(); }, "CMDSET_UARTUKEYEX"},
    };
    for (const auto& s : sets) {
        const std::unique_ptr<CmdSet> set = s.first();
        EXPECT_EQ(s.second, set->getName());
        // A new set has no reply buffer and no reply length until resetInData runs.
        EXPECT_EQ(nullptr, set->inData);
        EXPECT_EQ(0u, set->inLen);
    }
}

TEST(CmdSet, ResetInDataKeepsItsBuffer) {
    CmdSet_SModule in;
    // The first reset allocates REPLY_BUFFER_SIZE bytes and sets inLen to that capacity, which is
    // the room a later unwrap may fill.
    EXPECT_EQ(COSRet::OK, in.resetInData());
    ASSERT_NE(nullptr, in.inData);
    EXPECT_EQ(CmdSet::REPLY_BUFFER_SIZE, in.inLen);
    const uint8_t* first = in.inData.get();
    in.inData[0] = 0x5A;
    in.inLen = 3;  // as after an exchange
    // A second reset keeps the same allocation and its contents and only restores inLen to the
    // capacity; the literal 102400 below pins REPLY_BUFFER_SIZE.
    EXPECT_EQ(COSRet::OK, in.resetInData());
    EXPECT_EQ(first, in.inData.get());
    EXPECT_EQ(0x5A, in.inData[0]);
    EXPECT_EQ(102400u, in.inLen);
}

// The sets carrying a command code with data take both or neither.
TEST(CmdSet, CodedDataComposeChecks) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    struct Case {
        const uint8_t* data;
        size_t len;
        COSRet expected;
    };
    // The pointer and length must be both present or both absent; a block with length 0 and a
    // length with no block are both refused.
    const Case cases[] = {
        {nullptr, 0, COSRet::OK},
        {bytes, 4, COSRet::OK},
        {bytes, 0, COSRet::ARGUMENTBAD},
        {nullptr, 4, COSRet::ARGUMENTBAD},
    };
    for (const Case& c : cases) {
        CmdSet_SModule module;
        // Composing 0x77 with one byte first lets the refused rows show that cmd and dataLen keep
        // their earlier values.
        module.compose(0x77, bytes, 1);
        EXPECT_EQ(c.expected, module.compose(0x31, c.data, c.len));
        if (c.expected == COSRet::OK) {
            EXPECT_EQ(0x31, module.cmd);
            // The set keeps the caller's pointer itself, so the bytes must outlive the set's use.
            EXPECT_EQ(c.data, module.data);
            EXPECT_EQ(c.len, module.dataLen);
        } else {
            // A failed compose leaves the set as it was.
            EXPECT_EQ(0x77, module.cmd);
            EXPECT_EQ(1u, module.dataLen);
        }

        CmdSet_Merrow merrow;
        EXPECT_EQ(c.expected, merrow.compose(0x81, c.data, c.len));
        CmdSet_Reader reader;
        EXPECT_EQ(c.expected, reader.compose(1, 2, 3, c.data, c.len));
        CmdSet_Simplest simplest;
        EXPECT_EQ(c.expected, simplest.compose(0x05, c.data, c.len));
        // Each Simplest here is new, so a refused compose leaves it in FORM_NONE, while an
        // accepted one switches it to FORM_DATA.
        EXPECT_EQ(c.expected == COSRet::OK ? CmdSet_Simplest::FORM_DATA : CmdSet_Simplest::FORM_NONE,
                  simplest.form);
    }
}

// The byte-block sets refuse only a missing block with a length.
TEST(CmdSet, ByteBlockComposeChecks) {
    const uint8_t bytes[2] = {9, 8};
    // Six sets driven through their common CmdSet_Bytes base.
    std::unique_ptr<CmdSet_Bytes> sets[] = {
        std::make_unique<CmdSet_SModuleBin>(), std::make_unique<CmdSet_BinStream>(),
        std::make_unique<CmdSet_PureBinStream>(), std::make_unique<CmdSet_LockModuleBin>(),
        std::make_unique<CmdSet_TMCBinCmd>(), std::make_unique<CmdSet_TMCTextCmd>(),
    };
    for (auto& set : sets) {
        EXPECT_EQ(COSRet::OK, set->compose(bytes, 0)) << set->getName();  // an empty stream
        EXPECT_EQ(COSRet::OK, set->compose(nullptr, 0)) << set->getName();
        EXPECT_EQ(COSRet::OK, set->compose(bytes, 2)) << set->getName();
        // After the refusal, the block from the accepted compose(bytes, 2) is still held, as the
        // next two checks show.
        EXPECT_EQ(COSRet::ARGUMENTBAD, set->compose(nullptr, 2)) << set->getName();
        EXPECT_EQ(bytes, set->data);
        EXPECT_EQ(2u, set->dataLen);
    }
}

TEST(CmdSet, SimplestForms) {
    CmdSet_Simplest s;
    // In value form dataLen holds the number itself (0x1234) rather than a byte count.
    EXPECT_EQ(COSRet::OK, s.compose(0x10, uint64_t{0x1234}));
    EXPECT_EQ(CmdSet_Simplest::FORM_VALUE, s.form);
    EXPECT_EQ(0x10, s.cmd);
    EXPECT_EQ(0x1234u, s.dataLen);
    // The code-only form clears dataLen to 0.
    EXPECT_EQ(COSRet::OK, s.compose(0x11));
    EXPECT_EQ(CmdSet_Simplest::FORM_CODE, s.form);
    EXPECT_EQ(0x11, s.cmd);
    EXPECT_EQ(0u, s.dataLen);
}

TEST(CmdSet, ZirChecksOnlyTheSecondBlock) {
    const uint8_t b[3] = {1, 2, 3};
    CmdSet_ZIR z;
    // A null first block with length 5 is accepted and dataLen keeps 5; only the second block is
    // checked.
    EXPECT_EQ(COSRet::OK, z.compose(0x20, nullptr, 5, b, 3));
    EXPECT_EQ(5u, z.dataLen);
    // A null second block with length 1 is refused, and cmd stays 0x20.
    EXPECT_EQ(COSRet::ARGUMENTBAD, z.compose(0x21, b, 3, nullptr, 1));
    EXPECT_EQ(0x20, z.cmd);  // unchanged
    // A null second block with length 0 is accepted.
    EXPECT_EQ(COSRet::OK, z.compose(0x22, b, 3, nullptr, 0));
}

TEST(CmdSet, LockModulePackage) {
    const uint8_t address[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    const uint8_t data[3] = {7, 8, 9};
    CmdSet_LockModule p;
    // A null address is refused before anything is stored, so packageType stays PACKAGE_NONE.
    EXPECT_EQ(COSRet::ARGUMENTBAD, p.compose_package(CmdSet_LockModule::PACKAGE_COMMAND, nullptr, 1, data, 3));
    EXPECT_EQ(CmdSet_LockModule::PACKAGE_NONE, p.packageType);

    EXPECT_EQ(COSRet::OK, p.compose_package(CmdSet_LockModule::PACKAGE_COMMAND, address, 0x31, data, 3));
    EXPECT_EQ(CmdSet_LockModule::PACKAGE_COMMAND, p.packageType);
    // The four address bytes are taken in, ending with 0xFE.
    EXPECT_EQ(0xFE, p.address[3]);
    EXPECT_EQ(0x31, p.cmd);
    EXPECT_EQ((std::vector<uint8_t>{7, 8, 9}), p.data);

    // A second package replaces the first one's data entirely; length 0 or
    // no data leaves it empty.
    EXPECT_EQ(COSRet::OK, p.compose_package(CmdSet_LockModule::PACKAGE_ACK, address, 0x00, data, 0));
    EXPECT_TRUE(p.data.empty());
    EXPECT_EQ(COSRet::OK, p.compose_package(CmdSet_LockModule::PACKAGE_DATA, address, 0, data, 1));
    EXPECT_EQ((std::vector<uint8_t>{7}), p.data);
    // Null data with a nonzero length yields empty data instead of a refusal.
    EXPECT_EQ(COSRet::OK, p.compose_package(CmdSet_LockModule::PACKAGE_DATA, address, 0, nullptr, 5));
    EXPECT_TRUE(p.data.empty());
}

TEST(CmdSet, UKeyBinCopiesItsBytes) {
    uint8_t apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
    CmdSet_UKeyBin set;
    // A null block with length 3 is refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, set.compose(nullptr, 3));
    EXPECT_EQ(COSRet::OK, set.compose(apdu, 5));
    apdu[1] = 0xFF;  // the set holds its own copy
    size_t n = 0;
    EXPECT_EQ(COSRet::OK, set.serialize(nullptr, &n));
    EXPECT_EQ(5u, n);
    uint8_t out[8] = {};
    n = 4;
    // Five bytes do not fit in four, so the call fails and out[0] stays at its zero fill.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, set.serialize(out, &n));
    EXPECT_EQ(0, out[0]);
    n = sizeof(out);
    EXPECT_EQ(COSRet::OK, set.serialize(out, &n));
    EXPECT_EQ(5u, n);
    // 0x84 is the byte at compose time, not the 0xFF written to apdu afterwards.
    EXPECT_EQ(0x84, out[1]);
    EXPECT_EQ(COSRet::ARGUMENTBAD, set.serialize(out, nullptr));

    // Length 0 is accepted with a non-null pointer and serialises to nothing.
    EXPECT_EQ(COSRet::OK, set.compose(apdu, 0));
    n = sizeof(out);
    EXPECT_EQ(COSRet::OK, set.serialize(out, &n));
    EXPECT_EQ(0u, n);
}

}  // namespace
