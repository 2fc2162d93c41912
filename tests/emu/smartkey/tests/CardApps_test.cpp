// Applications and files: creation under device authentication, lists, the
// open information, chunked reads and writes, rights and space.
#include "CardFixture.h"
#include "SKFSecrets.h"

namespace hostkey {
namespace {

// Helpers that build the application and file commands byte by byte, so each test can check the
// exact layout the key parses.
class CardApps : public CardTest {
protected:
    void authenticate() {
        const auto& k = SKFSecrets::defaults().devAuthKey;
        ASSERT_EQ(host.devAuth(Bytes(k.begin(), k.end())).sw, 0x9000);
    }
    // The record is 44 bytes: the name padded to 32 bytes, then the size, the read rights and the
    // write rights as big-endian 32-bit words. Both rights default to 0xFF.
    Bytes fileRecord(const std::string& name, uint32_t size, uint32_t read = 0xFF, uint32_t write = 0xFF) {
        return cat({padded(name, 32), be32(size), be32(read), be32(write)});
    }
    // The application handle goes in P1 (high byte) and P2 (low byte) here. The chunk commands
    // below carry it in the data instead.
    Reply createFile(uint16_t app, const Bytes& record) {
        return host.send(withData(0x80, 0x30, static_cast<uint8_t>(app >> 8), static_cast<uint8_t>(app), record));
    }
    // The data is handle, offset, length, name length and name, each number 16-bit big-endian. The
    // le argument sets the expected reply length apart from the length field.
    Reply readChunk(uint16_t app, uint16_t offset, uint16_t length, const std::string& name, uint16_t le) {
        return host.send(withData(0x80, 0x38, 0, 0,
                                  cat({be16(app), be16(offset), be16(length), be16(name.size()), text(name)}), le));
    }
    // The data is handle, offset, name length and name, then a 16-bit data length before the bytes
    // themselves.
    Reply writeChunk(uint16_t app, uint16_t offset, const std::string& name, const Bytes& data) {
        return host.send(withData(0x80, 0x3A, 0, 0,
                                  cat({be16(app), be16(offset), be16(name.size()), text(name), be16(data.size()), data})));
    }
};

TEST_F(CardApps, CreationNeedsTheDeviceAuthenticated) {
    // Before device authentication even a well-formed creation gets 0x6982. The raw record built
    // next adds up to 32+16+4+16+4+4+4 = 80 bytes.
    EXPECT_EQ(host.createApp("NEW", "a", 5, "u", 5).sw, 0x6982);
    authenticate();
    // 80 20 00 00 00 00 50 and the 80-byte record.
    const Bytes record = cat({padded("NEW", 32), padded("a", 16), be32(5), padded("u", 16), be32(5), be32(0xFF),
                              {0, 0, 0, 0}});
    EXPECT_EQ(host.send(withData(0x80, 0x20, 0, 0, record)).sw, 0x9000);
    // A second "NEW" gets 0x6A89. Administrator retries of 0 and user retries of 16 each get
    // 0x6A80, so neither application is made.
    EXPECT_EQ(host.createApp("NEW", "a", 5, "u", 5).sw, 0x6A89);
    EXPECT_EQ(host.createApp("ZERO", "a", 0, "u", 5).sw, 0x6A80);
    EXPECT_EQ(host.createApp("MANY", "a", 5, "u", 16).sw, 0x6A80);
    // The fixture's "APP" comes first, then the one created here.
    EXPECT_EQ(card->applications(), (std::vector<std::string>{"APP", "NEW"}));
    EXPECT_EQ(card->pinStatus("NEW", skemu::PinType::User)->maxRetries, 5);
}

TEST_F(CardApps, TheListIsNamesClosedByZeros) {
    // Reading the list needs no device authentication. Each name is followed by one zero, and one
    // more zero closes the list.
    EXPECT_EQ(host.send(withLe(0x80, 0x22, 0, 0, 0)).data, cat({text("APP"), {0, 0}}));
    authenticate();
    // Deleting "APP" leaves no application. The empty list is then zero bytes of data with no
    // closing zeros, and a second delete gets 0x6A8B.
    ASSERT_EQ(host.send(withData(0x80, 0x24, 0, 0, text("APP"))).sw, 0x9000);
    const Reply empty = host.send(withLe(0x80, 0x22, 0, 0, 0));
    EXPECT_EQ(empty.sw, 0x9000);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(host.send(withData(0x80, 0x24, 0, 0, text("APP"))).sw, 0x6A8B);
}

TEST_F(CardApps, OpenInformationAndHandles) {
    // The 10-byte reply holds the handle in bytes 2 and 3, big-endian. The last six bytes start
    // with 10 and 6, the fixture's administrator and user retry counts.
    const Reply r = host.send(withData(0x80, 0x26, 0, 0, text("APP"), 10));
    ASSERT_EQ(r.sw, 0x9000);
    ASSERT_EQ(r.data.size(), 10u);
    const uint16_t app = static_cast<uint16_t>(r.data[2] << 8 | r.data[3]);
    EXPECT_EQ(card->openHandle("APP"), app);
    EXPECT_EQ(Bytes(r.data.begin() + 4, r.data.end()), (Bytes{10, 6, 0, 0, 0, 0}));
    // Opening an application that is already open gets 0x6A8A. An unknown name gets 0x6A8B.
    EXPECT_EQ(host.send(withData(0x80, 0x26, 0, 0, text("APP"), 10)).sw, 0x6A8A);
    EXPECT_EQ(host.send(withData(0x80, 0x26, 0, 0, text("NONE"), 10)).sw, 0x6A8B);

    // A handle closes once. After that it is unknown (0x698A), a reopen hands out a different
    // value, and the PIN information command also rejects the old handle.
    EXPECT_EQ(host.send(withData(0x80, 0x28, 0, 0, be16(app))).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0x28, 0, 0, be16(app))).sw, 0x698A);
    const uint16_t again = host.openApp("APP");
    EXPECT_NE(again, app);
    EXPECT_EQ(host.send(withData(0x80, 0x14, 0, 1, be16(app), 3)).sw, 0x698A);
}

TEST_F(CardApps, FilesAreMadeListedDescribedAndDeleted) {
    const uint16_t app = host.openApp("APP");
    // Write rights of 0x11 make the delete further down depend on a verified PIN.
    EXPECT_EQ(createFile(app, fileRecord("abc", 1000, 0xFF, 0x11)).sw, 0x9000);
    // A repeated name gets 0x6A92, an empty name 0x6A80, and one byte more than the free space
    // 0x6A84.
    EXPECT_EQ(createFile(app, fileRecord("abc", 10)).sw, 0x6A92);
    EXPECT_EQ(createFile(app, fileRecord("", 10)).sw, 0x6A80);
    EXPECT_EQ(createFile(app, fileRecord("big", card->freeSpace() + 1)).sw, 0x6A84);
    // Files are listed in the same zero-closed layout as applications.
    EXPECT_EQ(host.send(withLe(0x80, 0x34, static_cast<uint8_t>(app >> 8), static_cast<uint8_t>(app), 0)).data,
              cat({text("abc"), {0, 0}}));
    const Reply info = host.send(withData(0x80, 0x36, static_cast<uint8_t>(app >> 8), static_cast<uint8_t>(app),
                                          text("abc"), 12));
    // The information is the record's size and its two rights words, 12 bytes in all.
    EXPECT_EQ(info.data, cat({be32(1000), be32(0xFF), be32(0x11)}));
    // Deleting needs the write rights (administrator or user).
    const auto del = [&] {
        return host.send(withData(0x80, 0x32, static_cast<uint8_t>(app >> 8), static_cast<uint8_t>(app), text("abc")));
    };
    // With no PIN verified the delete gets 0x6982. After the user PIN it passes, and a third
    // attempt finds no file (0x6A82).
    EXPECT_EQ(del().sw, 0x6982);
    ASSERT_EQ(host.verifyPin(1, app, "user1234").sw, 0x9000);
    EXPECT_EQ(del().sw, 0x9000);
    EXPECT_EQ(del().sw, 0x6A82);
}

TEST_F(CardApps, ChunksLandAtTheirOffsets) {
    const uint16_t app = host.openApp("APP");
    ASSERT_EQ(createFile(app, fileRecord("abc", 5000)).sw, 0x9000);
    Bytes data(5000);
    // Keeping the low byte of i*7 repeats only every 256 bytes, and no chunk size here is a
    // multiple of 256. A chunk written or read at a wrong offset would therefore not match.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // Two write chunks of a 3-byte name: 4083 bytes, then 917 at 0x0FF3.
    const Bytes first(data.begin(), data.begin() + 4083);
    // The data is 2+2+2+3+2+4083 = 4094 = 0x0FFE bytes, which shows up in the header as the
    // three-byte extended Lc 00 0F FE.
    const Bytes command = withData(0x80, 0x3A, 0, 0, cat({be16(app), be16(0), be16(3), text("abc"), be16(4083), first}));
    EXPECT_EQ(Bytes(command.begin(), command.begin() + 7), (Bytes{0x80, 0x3A, 0x00, 0x00, 0x00, 0x0F, 0xFE}));
    EXPECT_EQ(host.send(command).sw, 0x9000);
    // 0x0FF3 is 4083, so the 917-byte second chunk starts where the first ended and fills the file
    // to exactly 5000 bytes.
    EXPECT_EQ(writeChunk(app, 0x0FF3, "abc", Bytes(data.begin() + 4083, data.end())).sw, 0x9000);
    EXPECT_EQ(card->fileContents("APP", "abc"), data);

    // Read chunks of 4096 bytes, Le the whole size.
    const Reply a = readChunk(app, 0, 0x1000, "abc", 0x1388);
    // 0x1000 + 0x0388 = 4096 + 904 = 5000. Both reads send Le 0x1388, which is 5000, the whole
    // file.
    const Reply b = readChunk(app, 0x1000, 0x0388, "abc", 0x1388);
    EXPECT_EQ(cat({a.data, b.data}), data);
}

TEST_F(CardApps, ReadsAndWritesStayInsideTheFile) {
    const uint16_t app = host.openApp("APP");
    ASSERT_EQ(createFile(app, fileRecord("f", 100)).sw, 0x9000);
    // Offset 90 plus length 10 ends exactly at the 100-byte size and passes. Length 11 would end
    // at 101 and gets 0x6B00, as does offset 101 even with zero length.
    EXPECT_EQ(readChunk(app, 90, 10, "f", 10).sw, 0x9000);
    EXPECT_EQ(readChunk(app, 90, 11, "f", 11).sw, 0x6B00);
    EXPECT_EQ(readChunk(app, 101, 0, "f", 0).sw, 0x6B00);
    // Writes report overflow differently. One byte at 99 fits, two bytes there get 0x6E01, and an
    // offset past the end gets 0x6B00 as reads do.
    EXPECT_EQ(writeChunk(app, 99, "f", {1}).sw, 0x9000);
    EXPECT_EQ(writeChunk(app, 99, "f", {1, 2}).sw, 0x6E01);
    EXPECT_EQ(writeChunk(app, 101, "f", {1}).sw, 0x6B00);
    // An unknown file gets 0x6A82. In the raw command after it, the name length field says 5 but
    // only "f" follows, which gets 0x6700.
    EXPECT_EQ(readChunk(app, 0, 1, "g", 1).sw, 0x6A82);
    // A name length that does not fit the data.
    EXPECT_EQ(host.send(withData(0x80, 0x38, 0, 0, cat({be16(app), be16(0), be16(1), be16(5), text("f")}), 1)).sw,
              0x6700);
}

TEST_F(CardApps, RightsOfFilesAndOfTheirCreation) {
    // "ADM" carries the ADMIN creation right, so file creation waits for the administrator PIN.
    ASSERT_TRUE(card->addApplication({"ADM", "boss", 3, "user", 3, skemu::rights::ADMIN}));
    const uint16_t app = host.openApp("ADM");
    EXPECT_EQ(createFile(app, fileRecord("f", 10, skemu::rights::USER, skemu::rights::NEVER)).sw, 0x6982);
    ASSERT_EQ(host.verifyPin(0, app, "boss").sw, 0x9000);
    EXPECT_EQ(createFile(app, fileRecord("f", 10, skemu::rights::USER, skemu::rights::NEVER)).sw, 0x9000);
    // The file's read right is USER, so the read is refused until the user PIN is verified. Its
    // write right NEVER refuses the write even after both PIN verifications.
    EXPECT_EQ(readChunk(app, 0, 10, "f", 10).sw, 0x6982);
    ASSERT_EQ(host.verifyPin(1, app, "user").sw, 0x9000);
    EXPECT_EQ(readChunk(app, 0, 10, "f", 10).sw, 0x9000);
    EXPECT_EQ(writeChunk(app, 0, "f", {1}).sw, 0x6982);
}

}  // namespace
}  // namespace hostkey
