// The HID e-wallet transport against a report device on the emulated USB
// bus: the plain channel that switches after a refusal, and the enciphered
// channel with its AES-256-CBC envelope opened by the device.
#include "BaseAPIEx_HIDEWallet.h"

#include <gtest/gtest.h>

#include "CmdSet_UKeyEx.h"
#include "HidEnvelope.h"
#include "HidFixture.h"
#include "framing_test_support.h"

namespace {

using namespace hidtest;
using framingtest::hex;

const Bytes& walletKey() {
    static const Bytes k = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    return k;
}
const Bytes& walletIv() {
    static const Bytes v = hex("f0e0d0c0b0a090807060504030201000");
    return v;
}
constexpr uint8_t kLinkChannel = 0xE5;

// An e-wallet that listens on one plain channel and on the link channel,
// where it opens each request's envelope and seals its answer. Every answer
// is the request's APDU bytes followed by 90 00.
struct Wallet {
    uint8_t plainChannel = 0xC0;
    bool refuseLink = false;

    // Answers each request by its report id. The answer {0, {}, true} is what the tests see as a
    // refusal: on a plain channel it makes the transport try the other channel, and on the link
    // channel it makes the command fail after being sent again.
    hidemu::Answer operator()(const hidemu::Request& request) const {
        if (request.id == kLinkChannel) {
            // With refuseLink set, link requests are refused before any envelope is opened, so
            // every attempt fails the same way.
            if (refuseLink) return {0, {}, true};
            auto apdu = hidemu::openEnvelope(walletKey(), walletIv(), request.frame);
            // A frame that will not open as an envelope is refused, not echoed.
            if (!apdu) return {0, {}, true};
            apdu->push_back(0x90);
            apdu->push_back(0x00);
            // The answer is sealed with the same key and IV, so the transport must open it before
            // it can split off 90 00.
            return {request.id, hidemu::sealEnvelope(walletKey(), walletIv(), *apdu)};
        }
        // Any plain channel other than the one listened on is refused. This is what moves a fresh
        // transport from 0xD0 to 0xC0.
        if (request.id != plainChannel) return {0, {}, true};
        Bytes reply = request.frame;
        reply.push_back(0x90);
        reply.push_back(0x00);
        return {request.id, reply};
    }
};

class HidEWalletTransport : public HidBusFixture {
protected:
    // Sends the UKeyEx APDU 80 CA 00 00 with the given data through the fixture's transport and
    // param. Only when the call returns OK does the reply receive inLen bytes; otherwise it ends
    // up empty. The status word is copied out only if sw is given.
    COSRet apdu(const Bytes& data, Bytes* reply, const CmdCryptParam* crypt = nullptr, uint16_t* sw = nullptr) {
        CmdSet_UKeyEx out;
        EXPECT_EQ(COSRet::OK, out.compose(0x80, 0xCA, 0x00, 0x00, data.data(), data.size()));
        CmdSet_UKeyEx in;
        EXPECT_EQ(COSRet::OK, in.resetInData());
        const COSRet r = transport.sendCommand(handle, nullptr, crypt, nullptr, &param, &out, &in);
        if (reply != nullptr) reply->assign(in.inData.get(), in.inData.get() + (r == COSRet::OK ? in.inLen : 0));
        if (sw != nullptr) *sw = in.sw;
        return r;
    }

    // Lists the report id of every request the device model logged, in the order they were sent.
    std::vector<uint8_t> channels() const {
        std::vector<uint8_t> ids;
        for (const hidemu::Request& r : model->requests()) ids.push_back(r.id);
        return ids;
    }

    // Builds the bytes a UKeyEx compose should produce: the header, 00, then the length in two
    // bytes, high byte first. Only the low byte is set, so it holds for data under 256 bytes.
    static Bytes apduOf(const Bytes& data) {
        Bytes a{0x80, 0xCA, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(data.size())};
        a.insert(a.end(), data.begin(), data.end());
        return a;
    }

    // Both live as long as the test, so plainChannelId carries over from one command to the next.
    BaseAPIEx_HIDEWallet transport;
    ProtocalParam_HIDEWallet param;
};

TEST_F(HidEWalletTransport, ARefusalSwitchesThePlainChannelForGood) {
    plug({}, Wallet{});
    EXPECT_EQ(0xD0, transport.plainChannelId);
    // 70 data bytes make a 77-byte APDU.
    const Bytes data = pattern(70);
    Bytes reply;
    ASSERT_EQ(COSRet::OK, apdu(data, &reply));
    // The wallet echoes the APDU and adds 90 00. The reply equals the bare APDU because the status
    // word is split off into in.sw.
    EXPECT_EQ(apduOf(data), reply);
    EXPECT_EQ(0xC0, transport.plainChannelId);
    // The same frame went out twice, first on 0xD0, then on 0xC0.
    ASSERT_EQ(2u, model->requests().size());
    // The retry sends the same frame again; only the report id changes.
    EXPECT_EQ(model->requests()[0].frame, model->requests()[1].frame);

    // A later plain command goes out on 0xC0 at once.
    ASSERT_EQ(COSRet::OK, apdu(pattern(3), &reply));
    EXPECT_EQ((std::vector<uint8_t>{0xD0, 0xC0, 0xC0}), channels());
    EXPECT_TRUE(model->protocolErrors().empty());
}

TEST_F(HidEWalletTransport, ASecondRefusalIsTheCommandsResult) {
    Wallet wallet;
    wallet.plainChannel = 0x01;  // listens on neither plain channel
    plug({}, wallet);
    Bytes reply;
    // The refusal on 0xC0 is not retried a third time. The command ends with COMMAND_INVALID, and
    // the channel stays on the last one tried.
    EXPECT_EQ(COSRet::COMMAND_INVALID, apdu(pattern(4), &reply));
    EXPECT_EQ((std::vector<uint8_t>{0xD0, 0xC0}), channels());
    EXPECT_EQ(0xC0, transport.plainChannelId);
    // Switching again from 0xC0 brings the channel back to 0xD0.
    EXPECT_EQ(COSRet::OK, transport.switchPalinChannelID());
    EXPECT_EQ(0xD0, transport.plainChannelId);
}

TEST_F(HidEWalletTransport, LinkKeyedCommandsTravelEnvelopedOnTheKeysChannel) {
    plug({}, Wallet{});
    // The key and IV match the Wallet's, so the device can open the envelope.
    transport.cryptParam.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_CBC, walletKey().data(), walletKey().size(),
                                    walletIv().data(), walletIv().size());
    transport.cryptParam.channelId = kLinkChannel;
    transport.activeCryptParam = &transport.cryptParam;

    // 120 data bytes plus the 7-byte header make 127 bytes. The 2 envelope length bytes bring this
    // to 129, padded to 144 (nine AES blocks). 144 bytes is more than 57 + 59 = 116, so it takes 3
    // reports.
    const Bytes data = pattern(120, 9);  // a 127-byte APDU: a 144-byte envelope in 3 reports
    Bytes reply;
    uint16_t sw = 0;
    ASSERT_EQ(COSRet::OK, apdu(data, &reply, transport.activeCryptParam, &sw));
    EXPECT_EQ(apduOf(data), reply);
    EXPECT_EQ(0x9000, sw);
    ASSERT_EQ(1u, model->requests().size());
    EXPECT_EQ(kLinkChannel, model->requests()[0].id);
    EXPECT_EQ(144u, model->requests()[0].frame.size());
    EXPECT_EQ(3u, model->hostReports().size());
    // Traffic on the link channel leaves the plain channel where it started.
    EXPECT_EQ(0xD0, transport.plainChannelId);
}

TEST_F(HidEWalletTransport, ARefusedEncipheredCommandIsRepeatedUnchanged) {
    Wallet wallet;
    wallet.refuseLink = true;
    plug({}, wallet);
    transport.cryptParam.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_CBC, walletKey().data(), walletKey().size(),
                                    walletIv().data(), walletIv().size());
    transport.cryptParam.channelId = kLinkChannel;
    // A refused enciphered command is sent once more on the link channel. It never falls back to a
    // plain channel.
    EXPECT_EQ(COSRet::COMMAND_INVALID, apdu(pattern(8), nullptr, &transport.cryptParam));
    EXPECT_EQ((std::vector<uint8_t>{kLinkChannel, kLinkChannel}), channels());
    EXPECT_EQ(model->requests()[0].frame, model->requests()[1].frame);
}

TEST_F(HidEWalletTransport, ReplyReportsWithoutThePrefixAreRefused) {
    plug({}, Wallet{});
    // Starting on the channel the wallet listens on keeps refusal retries out of this check.
    transport.plainChannelId = 0xC0;
    hidemu::ReplyFaults faults;
    faults.badContinuationPrefix = true;
    model->setNextReplyFaults(faults);
    // A 97-byte APDU needs a continuation report, so the corrupted prefix is actually read.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, apdu(pattern(90), nullptr));
}

}  // namespace
