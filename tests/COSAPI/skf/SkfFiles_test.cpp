// Files inside an application, on every channel: create, delete, list,
// information, and reads and writes in chunks.
#include <cstring>

#include "SkfSuite.h"

namespace skftest {
namespace {

const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};
const Bytes kAbc = {0x61, 0x62, 0x63};

// The instruction, P1 P2 and data of a command in its extended form.
struct Sent {
    uint8_t ins;
    Bytes data;
    std::optional<uint16_t> le;
};
// Reads a read or write chunk as the key does: CLA INS P1 P2 00 Lc data [Le].
Sent parse(const Bytes& apdu, bool hasLe) {
    // Byte 4 is skipped as the extended-length marker, and Lc is the big-endian pair at bytes 5
    // and 6. The data starts at byte 7, and the two Le bytes, when asked for, follow the data.
    // Example: 80 38 00 00 00 00 0B gives Lc 11, data at bytes 7 to 17, and Le at bytes 18 and 19.
    const size_t lc = static_cast<size_t>(apdu[5] << 8 | apdu[6]);
    Sent s{apdu[1], Bytes(apdu.begin() + 7, apdu.begin() + 7 + static_cast<long>(lc)), std::nullopt};
    if (hasLe) s.le = static_cast<uint16_t>(apdu[7 + lc] << 8 | apdu[8 + lc]);
    return s;
}
// Reads the big-endian 16-bit value at `at`. In a read chunk's data, offset 2 holds the file
// offset and offset 4 holds the chunk length, after the two bytes of the application handle.
uint16_t field(const Bytes& data, size_t at) { return static_cast<uint16_t>(data[at] << 8 | data[at + 1]); }

// The byte a file holds at a position, in the files these tests read.
uint8_t patternAt(size_t position) { return static_cast<uint8_t>(position * 7 + (position >> 8)); }
// Multiplying by 7 repeats every 256 bytes, so the added position >> 8 makes chunks 256 bytes
// apart hold different bytes. Position 0 gives 0x00, while position 0x100 gives 0x700 + 1,
// truncated to 0x01.
Bytes pattern(size_t from, size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = patternAt(from + i);
    return out;
}

class SkfFiles : public SkfTest {
protected:
    // 256 KiB of card space, more than the 0x10000-byte and 10,000-byte files
    // WriteAndReadBackOnTheCard creates.
    skemu::CardConfig cardConfig() const override {
        skemu::CardConfig config;
        config.totalSpace = 256 * 1024;
        return config;
    }

    // A file of `size` bytes, readable and writable by anyone, holding the
    // pattern; the handle of its open application.
    uint16_t fileOfPattern(const std::string& name, size_t size) {
        const uint16_t app = openApp(kApp);
        _COSAPI_SKF_FileAttr attr{};
        // attr is value-initialised, so the name is zero-filled after its last character.
        std::memcpy(attr.FileName, name.data(), name.size());
        attr.FileSize = static_cast<uint32_t>(size);
        attr.ReadRights = skemu::rights::ANYONE;
        attr.WriteRights = skemu::rights::ANYONE;
        EXPECT_EQ(COSRet::OK, api().createFile(dev(), ctx(), app, &attr));
        const Bytes contents = pattern(0, size);
        const Bytes fileName = text(name);
        EXPECT_EQ(COSRet::OK, api().writeFile(dev(), ctx(), app, 0, fileName.data(), fileName.size(),
                                              contents.data(), contents.size()));
        // Clearing the log here means sent() and apdus() in the test count only the commands that
        // follow.
        card->clearLog();
        return app;
    }

    // The key answers every read chunk with `extra` bytes more (or fewer)
    // than the chunk asks, of the pattern at the chunk's offset; the other
    // commands it runs.
    void answerReadsBy(long extra = 0) {
        // Returning nullopt hands every command other than instruction 0x38 to the emulated card.
        // A negative `extra` larger than the asked length is clamped to an empty reply rather than
        // a negative size.
        card->setResponder([extra](const Bytes& apdu) -> std::optional<Bytes> {
            if (apdu.size() < 2 || apdu[1] != 0x38) return std::nullopt;
            const Sent s = parse(apdu, true);
            const long n = static_cast<long>(field(s.data, 4)) + extra;
            return answer(pattern(field(s.data, 2), static_cast<size_t>(n < 0 ? 0 : n)));
        });
    }
};

TEST_P(SkfFiles, CreateFileSendsTheAttributes) {
    answerIns(0x30, answer({}));
    _COSAPI_SKF_FileAttr attr{};
    std::memcpy(attr.FileName, "abc", 3);
    attr.FileSize = 1000;
    attr.ReadRights = 0x10;
    attr.WriteRights = 0x01;
    // 0x1234 goes out as P1 P2 unchanged, because the answer is scripted and no application is
    // opened.
    ASSERT_EQ(COSRet::OK, api().createFile(dev(), ctx(), 0x1234, &attr));
    const Bytes sentApdu = lastApdu();
    // Lc 0x2C = 44: a 32-byte name field ("abc" and 29 zeros), then file size, read rights and
    // write rights as 4 big-endian bytes each. With the 7-byte header the command is 51 bytes.
    EXPECT_EQ(cat({{0x80, 0x30, 0x12, 0x34, 0x00, 0x00, 0x2C}, kAbc, Bytes(29, 0), be32(1000), be32(0x10), be32(1)}),
              sentApdu);
    EXPECT_EQ(51u, sentApdu.size());
    // A null attribute block is refused before anything is sent.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().createFile(dev(), ctx(), 0x1234, nullptr));

    // On the card, and once only.
    card->setResponder(nullptr);
    const uint16_t app = openApp(kApp);
    ASSERT_EQ(COSRet::OK, api().createFile(dev(), ctx(), app, &attr));
    EXPECT_EQ(std::vector<std::string>{"abc"}, card->files(kApp.name));
    EXPECT_EQ(COSRet::FILE_EXISTS, api().createFile(dev(), ctx(), app, &attr));
}

TEST_P(SkfFiles, ListInformationAndDeletion) {
    const uint16_t app = openApp(kApp);
    size_t length = 0;
    // A null list asks only for the length. An empty application needs one byte, the single zero
    // byte that list[0] shows below.
    ASSERT_EQ(COSRet::OK, api().enumFiles(dev(), ctx(), app, nullptr, &length));
    EXPECT_EQ(1u, length);
    EXPECT_EQ(cat({{0x80, 0x34}, be16(app), {0x00, 0x00, 0x00}}), lastApdu());
    // The 0xEE filling shows which bytes enumFiles actually wrote.
    uint8_t list[16];
    std::memset(list, 0xEE, sizeof list);
    length = 4;
    ASSERT_EQ(COSRet::OK, api().enumFiles(dev(), ctx(), app, list, &length));
    EXPECT_EQ(1u, length);
    EXPECT_EQ(0, list[0]);
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().enumFiles(dev(), ctx(), app, list, nullptr));

    _COSAPI_SKF_FileAttr attr{};
    std::memcpy(attr.FileName, "abc", 3);
    attr.FileSize = 4096;
    attr.ReadRights = 0xFF;
    attr.WriteRights = 0x11;
    ASSERT_EQ(COSRet::OK, api().createFile(dev(), ctx(), app, &attr));
    length = sizeof list;
    ASSERT_EQ(COSRet::OK, api().enumFiles(dev(), ctx(), app, list, &length));
    // One file gives "abc" followed by two zero bytes, five in all.
    EXPECT_EQ(text(std::string("abc\0\0", 5)), Bytes(list, list + length));

    _COSAPI_SKF_FileInfo info{};
    ASSERT_EQ(COSRet::OK, api().getFileInfo(dev(), ctx(), app, kAbc.data(), kAbc.size(), &info));
    // The trailing 00 0C is the Le of the twelve-byte information reply.
    EXPECT_EQ(cat({{0x80, 0x36}, be16(app), {0x00, 0x00, 0x03}, kAbc, {0x00, 0x0C}}), lastApdu());
    EXPECT_EQ(4096u, info.FileSize);
    EXPECT_EQ(0xFFu, info.ReadRights);
    EXPECT_EQ(0x11u, info.WriteRights);

    // Twelve bytes exactly, big-endian.
    answerIns(0x36, answer({0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x12}));
    ASSERT_EQ(COSRet::OK, api().getFileInfo(dev(), ctx(), 0x0102, kAbc.data(), kAbc.size(), &info));
    EXPECT_EQ((Bytes{0x80, 0x36, 0x01, 0x02, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0x00, 0x0C}), lastApdu());
    // The first four reply bytes, 00 00 10 01, are read big-endian as 4097.
    EXPECT_EQ(0x1001u, info.FileSize);
    EXPECT_EQ(0xFEu, info.ReadRights);
    EXPECT_EQ(0x12u, info.WriteRights);
    // A reply one byte short or long is refused as a whole. info keeps the 0x1001 from the
    // previous call, so no field was written.
    for (size_t n : {11, 13}) {
        answerIns(0x36, answer(Bytes(n, 0)));
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().getFileInfo(dev(), ctx(), app, kAbc.data(), 3, &info)) << n;
        EXPECT_EQ(0x1001u, info.FileSize);
    }
    card->setResponder(nullptr);

    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getFileInfo(dev(), ctx(), app, kAbc.data(), 0, &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().getFileInfo(dev(), ctx(), app, kAbc.data(), 3, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().deleteFile(dev(), ctx(), app, kAbc.data(), 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().deleteFile(dev(), ctx(), app, nullptr, 3));
    // All four refusals above come before any exchange with the key.
    EXPECT_EQ(0u, sent());

    // Deleting needs the write rights: the user's.
    EXPECT_EQ(COSRet::DEV_NEED_PIN, api().deleteFile(dev(), ctx(), app, kAbc.data(), kAbc.size()));
    const Bytes pin = text("1234");
    ASSERT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, pin.data(), pin.size()));
    ASSERT_EQ(COSRet::OK, api().deleteFile(dev(), ctx(), app, kAbc.data(), kAbc.size()));
    EXPECT_EQ(cat({{0x80, 0x32}, be16(app), {0x00, 0x00, 0x03}, kAbc}), lastApdu());
    EXPECT_TRUE(card->files(kApp.name).empty());
    // A second delete and an information query after deletion both reach the card and report the
    // missing file.
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, api().deleteFile(dev(), ctx(), app, kAbc.data(), kAbc.size()));
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, api().getFileInfo(dev(), ctx(), app, kAbc.data(), kAbc.size(), &info));
}

TEST_P(SkfFiles, ReadChunkBoundaries) {
    answerReadsBy(0);
    struct Case {
        size_t offset;
        size_t size;
        // The expected offset field and length field of each chunk in order. Chunks are at most
        // 0x1000 bytes.
        std::vector<std::pair<uint16_t, uint16_t>> chunks;  // offset field, length field
    };
    const Case cases[] = {
        {0, 10, {{0, 10}}},
        {0, 4096, {{0, 0x1000}}},
        {0, 4097, {{0, 0x1000}, {0x1000, 1}}},
        {0x100, 8192, {{0x100, 0x1000}, {0x1100, 0x1000}}},
        // The last byte the 16-bit field reaches.
        {0xF000, 0x1000, {{0xF000, 0x1000}}},
    };
    for (const Case& c : cases) {
        card->clearLog();
        // One byte more than the read size, filled with 0xEE, so any write past the asked size
        // shows up in out.back().
        Bytes out(c.size + 1, 0xEE);
        size_t length = out.size();
        ASSERT_EQ(COSRet::OK,
                  api().readFile(dev(), ctx(), 0x0102, c.offset, c.size, kAbc.data(), kAbc.size(), out.data(), &length))
            << c.size;
        // The length stays as the caller set it.
        EXPECT_EQ(c.size + 1, length);
        EXPECT_EQ(pattern(c.offset, c.size), Bytes(out.begin(), out.end() - 1)) << c.size;
        EXPECT_EQ(0xEE, out.back());
        const std::vector<Bytes> all = apdus();
        ASSERT_EQ(c.chunks.size(), all.size()) << c.size;
        for (size_t i = 0; i < all.size(); ++i) {
            const Sent s = parse(all[i], true);
            EXPECT_EQ(0x38, s.ins);
            EXPECT_EQ(cat({be16(0x0102), be16(c.chunks[i].first), be16(c.chunks[i].second), be16(3), kAbc}), s.data)
                << c.size << " chunk " << i;
            // Every chunk announces the whole size.
            EXPECT_EQ(c.size & 0xFFFF, s.le) << c.size;
        }
    }

    // The worked example: 5000 bytes of "abc" in application 0x0102.
    card->clearLog();
    Bytes out(5000);
    size_t length = out.size();
    ASSERT_EQ(COSRet::OK, api().readFile(dev(), ctx(), 0x0102, 0, 5000, kAbc.data(), 3, out.data(), &length));
    // 5000 = 0x1000 + 0x388: the first chunk is at offset 0 with length 0x1000, the second at
    // 0x1000 with length 0x388. Both carry Lc 0x0B (handle, offset, length, name length, three
    // name bytes) and Le 0x1388 = 5000.
    EXPECT_EQ((std::vector<Bytes>{
                  {0x80, 0x38, 0, 0, 0, 0, 0x0B, 0x01, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63,
                   0x13, 0x88},
                  {0x80, 0x38, 0, 0, 0, 0, 0x0B, 0x01, 0x02, 0x10, 0x00, 0x03, 0x88, 0x00, 0x03, 0x61, 0x62, 0x63,
                   0x13, 0x88}}),
              apdus());

    // The whole reach of the field: sixteen chunks, each with Le 00 00.
    card->clearLog();
    out.assign(0x10000, 0);
    length = out.size();
    ASSERT_EQ(COSRet::OK, api().readFile(dev(), ctx(), 0x0102, 0, 0x10000, kAbc.data(), 3, out.data(), &length));
    EXPECT_EQ(pattern(0, 0x10000), out);
    ASSERT_EQ(16u, sent());
    EXPECT_EQ(0u, parse(lastApdu(), true).le);
    // The sixteenth chunk starts at 0xF000 and ends exactly at the 0x10000 limit.
    EXPECT_EQ(0xF000, field(parse(lastApdu(), true).data, 2));
}

TEST_P(SkfFiles, ReadsAndWritesBeyondTheFieldsReachAreRefused) {
    // 16-bit offset fields would wrap to the start of the file.
    Bytes out(0x10001);
    const Bytes data(0x10001, 0x55);
    struct Case {
        size_t offset;
        size_t size;
    };
    // Each case ends past 0x10000: 0xF000 + 0x2000 and 0xF001 + 0x1000 both overrun, and 0x10000
    // starts past the field. SIZE_MAX + 2 wraps in size_t and must still be refused. Reads and
    // writes are both refused with nothing sent.
    for (const Case& c : {Case{0xF000, 0x2000}, Case{0xF001, 0x1000}, Case{0x10000, 1}, Case{0, 0x10001},
                          Case{SIZE_MAX, 2}}) {
        size_t length = out.size();
        EXPECT_EQ(COSRet::ARGUMENTBAD,
                  api().readFile(dev(), ctx(), 1, c.offset, c.size, kAbc.data(), 3, out.data(), &length))
            << c.offset;
        EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, c.offset, kAbc.data(), 3, data.data(), c.size))
            << c.offset;
    }
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfFiles, ReadBufferRules) {
    const uint16_t app = fileOfPattern("abc", 8192);
    Bytes out(300, 0xEE);
    // A buffer shorter than the size asked, null or not: nothing is sent.
    size_t length = 100;
    // The check compares the buffer length of 100 with the requested size of 200. Whether the
    // buffer pointer is null does not matter, and the length is left unchanged.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().readFile(dev(), ctx(), app, 0, 200, kAbc.data(), 3, out.data(), &length));
    EXPECT_EQ(100u, length);
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().readFile(dev(), ctx(), app, 0, 200, kAbc.data(), 3, nullptr, &length));
    EXPECT_EQ(100u, length);
    // A null buffer learns the size.
    length = 300;
    // With a null buffer and a large enough length, the length is set to the requested size and no
    // command is sent.
    EXPECT_EQ(COSRet::OK, api().readFile(dev(), ctx(), app, 0, 200, kAbc.data(), 3, nullptr, &length));
    EXPECT_EQ(200u, length);
    // Nothing to read.
    EXPECT_EQ(COSRet::OK, api().readFile(dev(), ctx(), app, 0, 0, kAbc.data(), 3, out.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().readFile(dev(), ctx(), app, 0, 10, kAbc.data(), 0, out.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().readFile(dev(), ctx(), app, 0, 10, nullptr, 3, out.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().readFile(dev(), ctx(), app, 0, 10, kAbc.data(), 3, out.data(), nullptr));
    // A name its 16-bit length field cannot tell would name another file.
    const Bytes longName(0x10001, 'a');
    // 0x10001 does not fit the 16-bit name-length field.
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().readFile(dev(), ctx(), app, 0, 10, longName.data(), longName.size(), out.data(), &length));
    EXPECT_EQ(0u, sent());
    EXPECT_EQ(Bytes(300, 0xEE), out);

    // From the card.
    length = 300;
    ASSERT_EQ(COSRet::OK, api().readFile(dev(), ctx(), app, 100, 200, kAbc.data(), 3, out.data(), &length));
    // A successful read leaves `length` as the caller set it, 300, not the 200 bytes read.
    EXPECT_EQ(300u, length);
    EXPECT_EQ(pattern(100, 200), Bytes(out.begin(), out.begin() + 200));
    // 8100 + 200 runs past the 8192-byte file. The card refuses this, not the library, since the
    // offsets are within the field's reach.
    EXPECT_EQ(COSRet::FILE_OFFSET_OVERFLOW,
              api().readFile(dev(), ctx(), app, 8100, 200, kAbc.data(), 3, out.data(), &length));
}

// Never a byte the key did not send for this read, never past the size.
TEST_P(SkfFiles, ChunkRepliesOfTheWrongSize) {
    // For the first 4096-byte chunk, -96 gives a 4000-byte reply and 1 gives a 4097-byte one.
    // Either is refused, and `out` stays all 0xEE, so even the short reply's bytes are not copied.
    for (long extra : {-96L, 1L}) {
        answerReadsBy(extra);
        Bytes out(8192 + 16, 0xEE);
        size_t length = out.size();
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
                  api().readFile(dev(), ctx(), 1, 0, 8192, kAbc.data(), 3, out.data(), &length))
            << extra;
        EXPECT_EQ(Bytes(out.size(), 0xEE), out) << extra;
    }

    // The second chunk fails: its code, the first chunk in place.
    card->setResponder([](const Bytes& apdu) -> std::optional<Bytes> {
        const Sent s = parse(apdu, true);
        // Only the chunk at offset 0 succeeds. The second chunk's status 0x6A82 comes back to the
        // caller as FILE_NOT_FOUND.
        if (field(s.data, 2) != 0) return answer({}, 0x6A82);
        return answer(pattern(0, 4096));
    });
    Bytes out(8192, 0xEE);
    size_t length = out.size();
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, api().readFile(dev(), ctx(), 1, 0, 8192, kAbc.data(), 3, out.data(), &length));
    EXPECT_EQ(pattern(0, 4096), Bytes(out.begin(), out.begin() + 4096));
    EXPECT_EQ(Bytes(4096, 0xEE), Bytes(out.begin() + 4096, out.end()));
}

TEST_P(SkfFiles, WriteChunks) {
    answerIns(0x3A, answer({}));
    struct Case {
        Bytes name;
        size_t offset;
        size_t size;
        // Each chunk's data is the handle, offset, name length, name, the chunk length, then that
        // many data bytes, with no Le.
        std::vector<std::pair<uint16_t, uint16_t>> chunks;  // offset field, chunk length
    };
    // A 10-byte name leaves 4086 - 10 = 4076 data bytes per chunk.
    const Bytes ten = text("0123456789");
    const Case cases[] = {
        // Budget 4086 - 3 = 4083: a whole budget sends no tail.
        {kAbc, 0, 4083, {{0, 4083}}},
        {kAbc, 0, 4084, {{0, 4083}, {4083, 1}}},
        {kAbc, 0, 5000, {{0, 0x0FF3}, {0x0FF3, 0x0395}}},
        // Budget 4076: two full chunks and a tail of 1848.
        {ten, 0x20, 10000, {{0x20, 4076}, {0x20 + 4076, 4076}, {0x20 + 8152, 1848}}},
        // The longest name leaves one byte per chunk.
        {Bytes(4085, 'n'), 7, 2, {{7, 1}, {8, 1}}},
    };
    for (const Case& c : cases) {
        card->clearLog();
        // Data is taken from pattern position 0 whatever the file offset, so `position` below
        // tracks the data sent, not the offset field.
        const Bytes data = pattern(0, c.size);
        ASSERT_EQ(COSRet::OK,
                  api().writeFile(dev(), ctx(), 0x0102, c.offset, c.name.data(), c.name.size(), data.data(), data.size()))
            << c.size;
        const std::vector<Bytes> all = apdus();
        ASSERT_EQ(c.chunks.size(), all.size()) << c.size;
        size_t position = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const Sent s = parse(all[i], false);
            const uint16_t chunk = c.chunks[i].second;
            EXPECT_EQ(cat({be16(0x0102), be16(c.chunks[i].first), be16(static_cast<uint32_t>(c.name.size())), c.name,
                           be16(chunk), pattern(position, chunk)}),
                      s.data)
                << c.size << " chunk " << i;
            // No Le: the data field ends the command.
            EXPECT_EQ(7 + s.data.size(), all[i].size());
            position += chunk;
        }
    }

    // The worked example's headers.
    card->clearLog();
    const Bytes data = pattern(0, 5000);
    ASSERT_EQ(COSRet::OK, api().writeFile(dev(), ctx(), 0x0102, 0, kAbc.data(), 3, data.data(), data.size()));
    const std::vector<Bytes> all = apdus();
    ASSERT_EQ(2u, all.size());
    // Lc 0x0FFE = 4094 = 2 + 2 + 2 + 3 name bytes + 2 + 4083 data bytes. The second command's Lc
    // 0x03A0 = 928 = 11 + 917, and 0x0395 = 917 is the remainder of 5000 after 4083.
    EXPECT_EQ((Bytes{0x80, 0x3A, 0, 0, 0, 0x0F, 0xFE, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63, 0x0F, 0xF3}),
              Bytes(all[0].begin(), all[0].begin() + 18));
    EXPECT_EQ((Bytes{0x80, 0x3A, 0, 0, 0, 0x03, 0xA0, 0x01, 0x02, 0x0F, 0xF3, 0x00, 0x03, 0x61, 0x62, 0x63, 0x03, 0x95}),
              Bytes(all[1].begin(), all[1].begin() + 18));

    // Refused before anything is sent.
    card->clearLog();
    const Bytes name4086(4086, 'n');
    const Bytes name64k(0x10000, 'n');
    // A 4086-byte name leaves no room for data in any chunk. A 0x10000-byte name does not fit its
    // 16-bit length field.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, 0, name4086.data(), 4086, data.data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, 0, name64k.data(), 0x10000, data.data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, 0, kAbc.data(), 0, data.data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, 0, nullptr, 3, data.data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, 0, kAbc.data(), 3, nullptr, 1));
    // Unlike a read, a write of zero bytes is refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().writeFile(dev(), ctx(), 1, 0, kAbc.data(), 3, data.data(), 0));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfFiles, WriteAndReadBackOnTheCard) {
    const uint16_t app = fileOfPattern("notes.bin", 0x10000);
    EXPECT_EQ(pattern(0, 0x10000), card->fileContents(kApp.name, "notes.bin"));

    const Bytes name = text("notes.bin");
    const Bytes update(10000, 0x5C);
    // 0xD000 + 10000 = 63,248, below 0x10000. With the 9-byte name the write goes in three chunks
    // of at most 4077 bytes.
    ASSERT_EQ(COSRet::OK,
              api().writeFile(dev(), ctx(), app, 0xD000, name.data(), name.size(), update.data(), update.size()));
    // Up to the last byte the field reaches.
    ASSERT_EQ(COSRet::OK,
              api().writeFile(dev(), ctx(), app, 0x10000 - 3, name.data(), name.size(), update.data(), 3));
    Bytes expected = pattern(0, 0x10000);
    std::fill(expected.begin() + 0xD000, expected.begin() + 0xD000 + 10000, 0x5C);
    std::fill(expected.end() - 3, expected.end(), 0x5C);
    EXPECT_EQ(expected, card->fileContents(kApp.name, "notes.bin"));

    Bytes out(0x10000);
    size_t length = out.size();
    // The whole 64 KiB file is read back in sixteen chunks of 0x1000 and compared with both
    // updates.
    ASSERT_EQ(COSRet::OK, api().readFile(dev(), ctx(), app, 0, 0x10000, name.data(), name.size(), out.data(), &length));
    EXPECT_EQ(expected, out);

    // A write the file cannot hold is the key's to refuse; the chunks before
    // the failing one stay written.
    _COSAPI_SKF_FileAttr attr{};
    std::memcpy(attr.FileName, "small", 5);
    attr.FileSize = 10000;
    attr.ReadRights = skemu::rights::ANYONE;
    attr.WriteRights = skemu::rights::ANYONE;
    ASSERT_EQ(COSRet::OK, api().createFile(dev(), ctx(), app, &attr));
    const Bytes small = text("small");
    const Bytes tooMuch(6000, 0x77);
    // The 5-byte name allows 4081 bytes per chunk. The first chunk covers 5000 to 9081 and fits.
    // The second would need 1919 more bytes up to 11,000, past the 10,000-byte file, so the card
    // refuses it.
    EXPECT_EQ(COSRet::FILE_SIZE_OVERFLOW, api().writeFile(dev(), ctx(), app, 5000, small.data(), small.size(),
                                                          tooMuch.data(), tooMuch.size()));
    const Bytes written = card->fileContents(kApp.name, "small").value_or(Bytes{});
    ASSERT_EQ(10000u, written.size());
    EXPECT_EQ(Bytes(4081, 0x77), Bytes(written.begin() + 5000, written.begin() + 9081));
    // The 919 bytes after the first chunk keep the file's zero contents.
    EXPECT_EQ(Bytes(919, 0), Bytes(written.begin() + 9081, written.end()));
}

// Runs every test of the suite once for each channel.
SKF_ON_EVERY_CHANNEL(SkfFiles);

}  // namespace
}  // namespace skftest
