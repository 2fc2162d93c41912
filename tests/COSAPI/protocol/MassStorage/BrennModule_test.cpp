// The mass-storage module's codec and transport: the vendor blocks and their
// module packets against fixed bytes, the replies, and the two exchanges of
// a command against the emulated module as a SCSI logical unit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "BaseAPIEx_BrennModule.h"
#include "CmdProtocal_BrennModule.h"
#include "CmdSet_Merrow.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "DeviceIo.h"
#include "FpMassStorageFamilies.h"
#include "FpModule.h"
#include "FpModuleScsiTarget.h"
#include "ScsiBed.h"
#include "SectorDiskModel.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using framingtest::replyData;
using framingtest::wrapSized;

const Bytes kWriteBlock = hex("10EF010000000000000000000000000000");
const Bytes kReadBlock = hex("10EF020000000000000000000000000000");

// A module packet in clear: header, payload and the CRC of the payload
// (the emulated disk's CRC, the same CRC-16).
Bytes packet(const Bytes& payload) {
    Bytes p = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, static_cast<uint8_t>(payload.size() >> 8),
               static_cast<uint8_t>(payload.size())};
    p.insert(p.end(), payload.begin(), payload.end());
    const uint16_t crc = scsiemu::sectorCrc(payload.data(), payload.size());
    p.push_back(static_cast<uint8_t>(crc >> 8));
    p.push_back(static_cast<uint8_t>(crc));
    return p;
}

TEST(BrennModuleCodec, WriteAndReadBlocks) {
    CmdProtocal_BrennModule codec;
    ProtocalParam_BrennModule p;
    CmdSet_SModule cmd;
    cmd.cmd = 0x01;
    Bytes frame;
    p.isWrite = 1;
    ASSERT_EQ(wrapSized(codec, nullptr, &p, cmd, frame), COSRet::OK);
    EXPECT_EQ(frame, concat({kWriteBlock, hex("EF01FFFF000000010111 89")}));
    EXPECT_EQ(Bytes(frame.begin() + 17, frame.end()), packet({0x01}));
    p.isWrite = 0;
    ASSERT_EQ(wrapSized(codec, nullptr, &p, cmd, frame), COSRet::OK);
    EXPECT_EQ(frame, kReadBlock);

    // The caller's packet goes as given, with the CRC of its payload.
    CmdSet_SModuleBin bin;
    const Bytes mine = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x31, 0x00};
    bin.data = mine.data();
    bin.dataLen = mine.size();
    p.isWrite = 1;
    ASSERT_EQ(wrapSized(codec, nullptr, &p, bin, frame), COSRet::OK);
    EXPECT_EQ(frame, concat({kWriteBlock, packet({0x31, 0x00})}));
    bin.dataLen = 8;
    EXPECT_EQ(wrapSized(codec, nullptr, &p, bin, frame), COSRet::ARGUMENTBAD);
    CmdSet_Merrow other;
    EXPECT_EQ(wrapSized(codec, nullptr, &p, other, frame), COSRet::CMDSET_NOT_SUPPORT);
    EXPECT_EQ(wrapSized(codec, nullptr, nullptr, cmd, frame), COSRet::ARGUMENTBAD);
}

TEST(BrennModuleCodec, Replies) {
    CmdProtocal_BrennModule codec;
    ProtocalParam_BrennModule p;
    CmdSet_SModule in;

    // Length 3, CRC at offsets 11 and 12, and the rest of the read after it.
    Bytes reply = packet({0x00, 0xAB, 0xCD});
    reply.resize(1000, 0);
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, reply.data(), reply.size(), &in), COSRet::OK);
    EXPECT_EQ(in.status, 0x00);
    EXPECT_EQ(replyData(in), (Bytes{0xAB, 0xCD}));

    CmdSet_SModuleBin bin;
    ASSERT_EQ(bin.resetInData(), COSRet::OK);
    ASSERT_EQ(codec.unwrapCmd(nullptr, &p, reply.data(), reply.size(), &bin), COSRet::OK);
    EXPECT_EQ(replyData(bin), Bytes(reply.begin(), reply.begin() + 11));

    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes badCrc = packet({0x00, 0x01});
    badCrc.back() ^= 1;
    const Bytes full = packet({0x00, 0x01, 0x02, 0x03});
    const Bytes one = packet({0x00});
    for (const Case& c : {Case{"ten bytes", Bytes(one.begin(), one.end() - 1)},
                          Case{"bad CRC", badCrc}, Case{"shorter than announced", Bytes(full.begin(), full.end() - 2)},
                          Case{"an empty read (no status byte)", Bytes(1000, 0)}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(in.resetInData(), COSRet::OK);
        EXPECT_EQ(codec.unwrapCmd(nullptr, &p, c.bytes.data(), c.bytes.size(), &in), COSRet::RECEIVE_DATA_INVALID);
        if (c.bytes.size() == 1000) continue;  // a binary reply has no status byte to miss
        ASSERT_EQ(bin.resetInData(), COSRet::OK);
        EXPECT_EQ(codec.unwrapCmd(nullptr, &p, c.bytes.data(), c.bytes.size(), &bin), COSRet::RECEIVE_DATA_INVALID);
    }
    // An enciphered reply needs the link key.
    Bytes keyed = packet({0x00, 0x01});
    keyed[5] = 0x01;
    EXPECT_EQ(codec.unwrapCmd(nullptr, &p, keyed.data(), keyed.size(), &in), COSRet::ARGUMENTBAD);
}

// A module command's two exchanges against the emulated module: the write
// block with the packet, then the read block asking for 1000 bytes, or for
// the longer reply a framing record announces.
TEST(BrennModuleBus, CommandIsAWriteThenARead) {
    scsiemu::ScsiBed bed;
    fpemu::FpModuleConfig config;
    config.cosType = 33;
    auto module = std::make_shared<fpemu::FpModule>(config);
    auto target = std::make_shared<fpemu::FpModuleScsiTarget>(module);
    const std::string node = bed.addDevice({"2:0:0:0", 0, fpemu::kMassStorageModuleVendor}, target);
    DevEnumElement element{};
    element.devType = fpemu::kMassStorageModuleDeviceType;
    std::strncpy(element.devName, node.c_str(), sizeof element.devName - 1);
    DevHandle* dev = nullptr;
    ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &dev), DevRet::OK);
    _cosDeviceContext ctx{};

    BaseAPIEx_BrennModule t;
    CmdSet_SModule out, in;
    out.cmd = 0xA1;  // device information
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    ASSERT_EQ(t.sendCommand(dev, &ctx, nullptr, nullptr, nullptr, &out, &in), COSRet::OK);
    EXPECT_EQ(in.status, 0x00);
    EXPECT_GT(in.inLen, 0u);

    ProtocalParam_BrennModule longRead;
    longRead.useReadLen = 1;
    longRead.readLen = 3500;
    ASSERT_EQ(in.resetInData(), COSRet::OK);
    ASSERT_EQ(t.sendCommand(dev, &ctx, nullptr, nullptr, &longRead, &out, &in), COSRet::OK);
    EXPECT_EQ(target->readLengths(), (std::vector<size_t>{1000, 3500}));

    const auto reqs = bed.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].cdb, Bytes(kWriteBlock.begin() + 1, kWriteBlock.end()));
    EXPECT_EQ(reqs[0].dataOut, packet({0xA1}));
    EXPECT_EQ(reqs[1].cdb, Bytes(kReadBlock.begin() + 1, kReadBlock.end()));

    // A read longer than the reply buffer never reaches the module; a write
    // the module refuses is not followed by a read.
    longRead.readLen = 102401;
    EXPECT_EQ(t.sendInput(dev, &ctx, nullptr, nullptr, &longRead, &in), COSRet::BUFFER_TOO_SMALL);
    bed.failNextIoctls(node, 1, EIO);
    EXPECT_NE(t.sendCommand(dev, &ctx, nullptr, nullptr, nullptr, &out, &in), COSRet::OK);
    EXPECT_EQ(bed.requests().size(), 5u);
    // No answer waiting: the empty read is no packet.
    EXPECT_EQ(t.sendInput(dev, &ctx, nullptr, nullptr, nullptr, &in), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(DeviceIo_DisConnect_Ex(dev, nullptr), DevRet::OK);
}

}  // namespace
