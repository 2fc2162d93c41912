// Containers and certificates on every channel: the life cycle against the
// emulated key, the commands byte for byte, the name and certificate
// limits, and the replies of the wrong size.
#include <functional>

#include "SkfSuite.h"

namespace skftest {
namespace {

const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};

class SkfContainers : public SkfTest {};

TEST_P(SkfContainers, LifeCycle) {
    const uint16_t app = openApp(kApp);
    const Bytes pin = text(kApp.userPin);
    ASSERT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, pin.data(), pin.size()));
    card->clearLog();

    const Bytes first = text("first"), second = text("second");
    uint16_t con = 0;
    ASSERT_EQ(COSRet::OK, api().createContainer(dev(), ctx(), app, first.data(), first.size(), &con));
    EXPECT_EQ(cat({{0x80, 0x40, 0x00, 0x00, 0x00, 0x00, 0x07}, be16(app), first, {0x00, 0x02}}), lastApdu());
    EXPECT_EQ(COSRet::CON_EXISTS, api().createContainer(dev(), ctx(), app, first.data(), first.size(), &con));
    uint16_t other = 0;
    ASSERT_EQ(COSRet::OK, api().createContainer(dev(), ctx(), app, second.data(), second.size(), &other));
    EXPECT_NE(con, other);
    uint16_t again = 0;
    ASSERT_EQ(COSRet::OK, api().openContainer(dev(), ctx(), app, first.data(), first.size(), &again));
    EXPECT_EQ(0x42, lastApdu()[1]);
    EXPECT_EQ(con, again);

    // The list as the key sends it, zero bytes inside included; a null
    // buffer learns its length by running the command.
    size_t length = 0;
    ASSERT_EQ(COSRet::OK, api().enumContainer(dev(), ctx(), app, nullptr, &length));
    EXPECT_EQ(cat({{0x80, 0x46, 0x00, 0x00, 0x00, 0x00, 0x02}, be16(app)}), lastApdu());
    const Bytes list = cat({first, {0}, second, {0, 0}});
    ASSERT_EQ(list.size(), length);
    Bytes names(length);
    ASSERT_EQ(COSRet::OK, api().enumContainer(dev(), ctx(), app, names.data(), &length));
    EXPECT_EQ(list, names);
    length = list.size() - 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().enumContainer(dev(), ctx(), app, names.data(), &length));
    EXPECT_EQ(list.size() - 1, length);

    // A certificate of 1000 bytes: handles, kind, 00 00 03 E8, the bytes.
    Bytes cert(1000);
    for (size_t i = 0; i < cert.size(); ++i) cert[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(COSRet::OK, api().importCertificate(dev(), ctx(), app, con, 1, cert.data(), cert.size()));
    EXPECT_EQ(cat({{0x80, 0x4C, 0x00, 0x00, 0x00, 0x03, 0xF1}, be16(app), be16(con), {0x01}, be32(1000), cert}),
              lastApdu());
    EXPECT_EQ(cert, card->container(kApp.name, "first")->signCertificate);

    _COSAPI_SKF_ContainerInfo info{};
    ASSERT_EQ(COSRet::OK, api().getContainerInfo(dev(), ctx(), app, first.data(), first.size(), &info));
    EXPECT_EQ(cat({{0x80, 0x4A, 0x00, 0x00, 0x00, 0x00, 0x07}, be16(app), first, {0x00, 0x0B}}), lastApdu());
    EXPECT_EQ(0, +info.Byte1);  // no key pair yet
    EXPECT_EQ(1, +info.Byte2);  // the signing certificate is there
    EXPECT_EQ(0, +info.Byte3);

    // Exported whole behind its length prefix, which the caller never sees.
    length = 0;
    ASSERT_EQ(COSRet::OK, api().exportCertificate(dev(), ctx(), app, con, 1, nullptr, &length));
    EXPECT_EQ(cat({{0x80, 0x4E, 0x01, 0x00, 0x00, 0x00, 0x04}, be16(app), be16(con), {0x00, 0x00}}), lastApdu());
    EXPECT_EQ(cert.size(), length);
    Bytes back(cert.size());
    length = back.size() - 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().exportCertificate(dev(), ctx(), app, con, 1, back.data(), &length));
    EXPECT_EQ(cert.size() - 1, length);
    length = back.size();
    ASSERT_EQ(COSRet::OK, api().exportCertificate(dev(), ctx(), app, con, 1, back.data(), &length));
    EXPECT_EQ(cert, back);
    EXPECT_EQ(COSRet::CERT_NOT_FOUND, api().exportCertificate(dev(), ctx(), app, con, 0, back.data(), &length));

    ASSERT_EQ(COSRet::OK, api().closeContainer(dev(), ctx(), app, con));
    EXPECT_EQ(cat({{0x80, 0x44, 0x00, 0x00, 0x00, 0x00, 0x04}, be16(app), be16(con)}), lastApdu());
    EXPECT_EQ(COSRet::CONT_NOT_FOUND, api().exportCertificate(dev(), ctx(), app, con, 1, nullptr, &length));

    ASSERT_EQ(COSRet::OK, api().deleteContainer(dev(), ctx(), app, first.data(), first.size()));
    EXPECT_EQ(cat({{0x80, 0x48, 0x00, 0x00, 0x00, 0x00, 0x07}, be16(app), first}), lastApdu());
    EXPECT_EQ(COSRet::CONT_NOT_FOUND, api().deleteContainer(dev(), ctx(), app, first.data(), first.size()));
    ASSERT_EQ(COSRet::OK, api().deleteContainer(dev(), ctx(), app, second.data(), second.size()));
    EXPECT_TRUE(card->containers(kApp.name).empty());

    // No containers: no list at all.
    length = 64;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().enumContainer(dev(), ctx(), app, names.data(), &length));
    EXPECT_EQ(64u, length);
}

TEST_P(SkfContainers, NamesOfOneTo64Bytes) {
    const Bytes name64(64, 'N'), name65(65, 'N');
    using ByName = std::function<COSRet(const uint8_t*, size_t)>;
    uint16_t con = 0;
    _COSAPI_SKF_ContainerInfo info{};
    const std::vector<std::pair<const char*, ByName>> operations = {
        {"create", [&](const uint8_t* n, size_t l) { return api().createContainer(dev(), ctx(), 1, n, l, &con); }},
        {"open", [&](const uint8_t* n, size_t l) { return api().openContainer(dev(), ctx(), 1, n, l, &con); }},
        {"delete", [&](const uint8_t* n, size_t l) { return api().deleteContainer(dev(), ctx(), 1, n, l); }},
        {"info", [&](const uint8_t* n, size_t l) { return api().getContainerInfo(dev(), ctx(), 1, n, l, &info); }},
    };
    // Every name goes as given; the key's answer does not matter here.
    card->setResponder([](const Bytes&) -> std::optional<Bytes> { return answer(Bytes(11, 0)); });
    for (const auto& [what, call] : operations) {
        card->clearLog();
        EXPECT_EQ(COSRet::ARGUMENTBAD, call(name65.data(), name65.size())) << what;
        EXPECT_EQ(COSRet::ARGUMENTBAD, call(name64.data(), 0)) << what;
        EXPECT_EQ(COSRet::ARGUMENTBAD, call(nullptr, 4)) << what;
        EXPECT_EQ(0u, sent()) << what;
        EXPECT_EQ(COSRet::OK, call(name64.data(), name64.size())) << what;
        ASSERT_EQ(1u, sent()) << what;
        const Bytes apdu = lastApdu();
        EXPECT_EQ(Bytes(apdu.begin() + 9, apdu.begin() + 73), name64) << what;
    }
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().createContainer(dev(), ctx(), 1, name64.data(), 4, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().openContainer(dev(), ctx(), 1, name64.data(), 4, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getContainerInfo(dev(), ctx(), 1, name64.data(), 4, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().enumContainer(dev(), ctx(), 1, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().exportCertificate(dev(), ctx(), 1, 2, 1, nullptr, nullptr));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfContainers, CertificatesUpToWhatOneCommandCarries) {
    const ContainerHandles h = userContainer(kApp, "C");
    // The worked example: a 300-byte certificate of kind 0.
    const Bytes small(300, 0x5C);
    ASSERT_EQ(COSRet::OK, api().importCertificate(dev(), ctx(), h.app, h.con, 0, small.data(), small.size()));
    EXPECT_EQ(cat({{0x80, 0x4C, 0x00, 0x00, 0x00, 0x01, 0x35}, be16(h.app), be16(h.con), {0x00}, be32(300), small}),
              lastApdu());

    // A large certificate goes whole in one command and comes back whole.
    Bytes large(60000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i ^ (i >> 8));
    ASSERT_EQ(COSRet::OK, api().importCertificate(dev(), ctx(), h.app, h.con, 1, large.data(), large.size()));
    const Bytes apdu = lastApdu();
    EXPECT_EQ(cat({{0x80, 0x4C, 0x00, 0x00, 0x00}, be16(60009)}), Bytes(apdu.begin(), apdu.begin() + 7));
    Bytes back(large.size());
    size_t length = back.size();
    ASSERT_EQ(COSRet::OK, api().exportCertificate(dev(), ctx(), h.app, h.con, 1, back.data(), &length));
    EXPECT_EQ(large, back);

    // 65,526 bytes and the 9 in front fill the data field; the channels'
    // frames, whose own 16-bit length counts the command's header too,
    // refuse such a command before writing it.
    card->clearLog();
    const Bytes fullField(65526, 2);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR,
              api().importCertificate(dev(), ctx(), h.app, h.con, 1, fullField.data(), fullField.size()));
    // One byte more does not fit the command: refused before sending, not
    // sent with a length field that names another size.
    card->clearLog();
    const Bytes tooLong(65527, 1);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR,
              api().importCertificate(dev(), ctx(), h.app, h.con, 1, tooLong.data(), tooLong.size()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().importCertificate(dev(), ctx(), h.app, h.con, 1, small.data(), 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().importCertificate(dev(), ctx(), h.app, h.con, 1, nullptr, 10));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfContainers, RepliesOfTheWrongSize) {
    const Bytes name = text("C");
    uint16_t con = 0x7777;
    answerIns(0x40, answer({0x12, 0x34, 0x56}));
    ASSERT_EQ(COSRet::OK, api().createContainer(dev(), ctx(), 1, name.data(), name.size(), &con));
    EXPECT_EQ(0x1234, con);
    answerIns(0x42, answer({0x12}));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().openContainer(dev(), ctx(), 1, name.data(), name.size(), &con));
    EXPECT_EQ(0x1234, con);

    // The record from the first 11 bytes, integers big-endian.
    _COSAPI_SKF_ContainerInfo info{};
    answerIns(0x4A, answer({0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0xEE}));
    ASSERT_EQ(COSRet::OK, api().getContainerInfo(dev(), ctx(), 1, name.data(), name.size(), &info));
    // The record is packed: its fields are read by value.
    EXPECT_EQ(0, +info.Byte1);
    EXPECT_EQ(256u, +info.Value1);
    EXPECT_EQ(2u, +info.Value2);
    EXPECT_EQ(1, +info.Byte2);
    EXPECT_EQ(0, +info.Byte3);
    answerIns(0x4A, answer(Bytes(10, 0xEE)));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().getContainerInfo(dev(), ctx(), 1, name.data(), name.size(), &info));
    EXPECT_EQ(256u, +info.Value1);

    // The length prefix names what follows; bytes after the certificate
    // are not the caller's, and a prefix beyond the reply is refused.
    Bytes out(16, 0xAA);
    struct Case {
        Bytes reply;
        COSRet result;
        size_t length;
    };
    const std::vector<Case> cases = {
        {cat({be32(3), {1, 2, 3}}), COSRet::OK, 3},
        {cat({be32(3), {1, 2, 3, 4, 5}}), COSRet::OK, 3},
        {cat({be32(0)}), COSRet::OK, 0},
        {cat({be32(4), {1, 2, 3}}), COSRet::RECEIVE_DATA_INVALID, 16},
        {cat({be32(0xFFFFFFFF), {1}}), COSRet::RECEIVE_DATA_INVALID, 16},
        {{0, 0, 3}, COSRet::RECEIVE_DATA_INVALID, 16},
        {{}, COSRet::RECEIVE_DATA_INVALID, 16},
    };
    for (const Case& c : cases) {
        answerIns(0x4E, answer(c.reply));
        size_t length = out.size();
        EXPECT_EQ(c.result, api().exportCertificate(dev(), ctx(), 1, 2, 1, out.data(), &length)) << c.reply.size();
        EXPECT_EQ(c.length, length) << c.reply.size();
    }
    EXPECT_EQ((Bytes{1, 2, 3}), Bytes(out.begin(), out.begin() + 3));
}

SKF_ON_EVERY_CHANNEL(SkfContainers);

}  // namespace
}  // namespace skftest
