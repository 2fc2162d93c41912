// The template record files: their layout and sizes against the openssl
// command line, the listing's name rule and order, removal, damaged files,
// and writes that fail part-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "LocalStorageSecrets.h"
#include "LocalStorage_MOH.h"
#include "hostfiles_test_support.h"

using namespace hostfiles;

namespace {

// Releases records through the store's own free function, so every Record made by the helpers
// below is freed the way the store expects when it leaves scope.
struct RecordFree {
    void operator()(MOHRecord* r) const { LocalStorage_MOH::freeMOHRecord(r); }
};
using Record = std::unique_ptr<MOHRecord, RecordFree>;

// Writes the low n bytes of v at offset at, least significant first; for v = 0x0102 and n = 4 the
// bytes become 02 01 00 00. There is no bounds check, so at + n must not pass b.size().
void putLe(Bytes& b, size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i, v >>= 8) b[at + i] = static_cast<unsigned char>(v);
}

// The plain bytes of a record as the layout table gives them.
Bytes recordBytes(uint32_t format, const Bytes& id, const Bytes& tpl, uint8_t reservedFill = 0) {
    // The header is 292 bytes: the format word at 0..3, the reserved area at 4..215, the id length
    // at 216..219, a 64-byte id field at 220..283, the 8-byte template length at 284..291, and
    // then the template. An id longer than 64 bytes would run into the length field, so callers
    // keep ids within 64.
    Bytes b(292 + tpl.size(), 0);
    putLe(b, 0, format, 4);
    // A non-zero fill lets a test see whether the reserved area is carried over, as the copy check
    // with 0xA5 does.
    std::memset(b.data() + 4, reservedFill, 212);
    putLe(b, 216, id.size(), 4);
    std::copy(id.begin(), id.end(), b.begin() + 220);
    putLe(b, 284, tpl.size(), 8);
    std::copy(tpl.begin(), tpl.end(), b.begin() + 292);
    return b;
}

// EXPECT rather than ASSERT reports a parse failure and lets the test go on with an empty Record,
// which the later ASSERT_TRUE checks catch.
Record fromBytes(const Bytes& b) {
    MOHRecord* r = nullptr;
    EXPECT_EQ(COSRet::OK, MOHRecord::fromBytes(b.data(), b.size(), &r));
    return Record(r);
}

// NewAndCopiedRecords shows that what initMOHRecord returns is format 2, with a zeroed reserved
// area and an empty id.
Record newRecord(const Bytes& tpl) {
    MOHRecord* r = nullptr;
    EXPECT_EQ(COSRet::OK, LocalStorage_MOH::initMOHRecord(tpl.data(), tpl.size(), &r));
    return Record(r);
}

// Copies out only the templateLength() payload bytes, so comparisons ignore the header.
Bytes templateOf(const MOHRecord& r) { return Bytes(r.templateData(), r.templateData() + r.templateLength()); }

// The index form of a record item, which removeRecord, readRecord and getRecordFilePath take to
// name a slot; each of them refuses the data form.
_COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_INDEX;
    r.index = index;
    return r;
}

class MOHStore : public ::testing::Test {
protected:
    // Puts the built-in keys back after each test, so a key replaced in ReplacedRecordKeyIsUsed
    // cannot reach later tests.
    void TearDown() override { LocalStorageSecrets_Reset(); }

    // Record files are named by the slot number as eight zero-padded digits, so slot 3 is
    // file("00000003").
    std::string folder() const { return dir.path("vtfingers/com.veltrane.vt209/"); }
    std::string file(const char* name) const { return folder() + name; }

    Record read(size_t index) {
        MOHRecord* r = nullptr;
        EXPECT_EQ(COSRet::OK, store.readRecord(index, &r));
        return Record(r);
    }
    // Uses the two-call form: a null buffer first asks for the count, and then a buffer of that
    // size is filled. Every item must come back in index form.
    std::vector<size_t> listed() {
        size_t count = 0;
        EXPECT_EQ(COSRet::OK, store.getRecordList(nullptr, &count));
        std::vector<_COSAPI_FPRecord> items(count);
        EXPECT_EQ(COSRet::OK, store.getRecordList(items.data(), &count));
        std::vector<size_t> indices;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(COSAPI_FPDATA_INDEX, items[i].type);
            indices.push_back(items[i].index);
        }
        return indices;
    }

    HostDir dir;
    // Declared after dir, so dir exists when folder() builds the store's path during member
    // initialisation; swapping the two would read a HostDir that is not yet built.
    LocalStorage_MOH store{folder()};
};

}  // namespace

// Only the first four bytes, the format word 2 in little-endian, stay in clear. The rest of the
// record is enciphered with the record key and IV, and the expected hex comes from the openssl
// command line noted below.
TEST_F(MOHStore, EncipheredRecordFileIsTheFormatWordAndTheKnownCiphertext) {
    Bytes plainTpl(16);
    for (size_t i = 0; i < 16; ++i) plainTpl[i] = static_cast<unsigned char>(i);
    Record rec = newRecord(plainTpl);
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(3), rec.get()));
    // openssl enc -sm4-cbc -K 2e7b..3825 -iv a3d0..7b94 over record bytes
    // 4..307 of a format-2 record holding the template 00..0f.
    const std::string expected =
        "02000000"
        "9f37e7f7b37800d69fb1f275d2d58f99bb592b2979953d227df619839d3117dac362965f79f8d63af18fbcc8ee3d8d5e0839535b8b"
        "e837c5c18aa952dd367269e4d324683323b30c9362c04ac105d6c15d4b64e6d6465af60108188ec3291e596744aabfb82aedab33af"
        "9601ba240db0ae9056ab4cc2d8b51d66fb1ec0da6d0ecdc25b261e0be70c13cdc809a343bb50c30d30e8a9d7d338dd01bf66a73bf1"
        "ce2821a502c7dec1ac0f0cb30471918ed62094337e0dadaaf8b311824e3a21cf3fbbf8574df1677f31d22b393e94d7d4849265a9c2"
        "72cf1784af4fcf51c887575aecc15a8d11c67b93ed36ab1d4e0da22ca9b2cf3b0acb0b24d7f32494b73255b3dfd804065ff35e6349"
        "87a3049194dd045f01c7addf6d0a728f7ba9b195eb66eed0071cfc9d6a981e10c90a8f8bda3c7393d0bf61a08b7c203d8d357d257f"
        "a4c1";
    // Compared as hex so that a mismatch prints as readable text.
    EXPECT_EQ(expected, toHex(readBytes(file("00000003"))));
    // Reading back checks that the store deciphers its own file to the same 16 template bytes.
    Record back = read(3);
    ASSERT_TRUE(back);
    EXPECT_EQ(plainTpl, templateOf(*back));
}

TEST_F(MOHStore, RecordFileSizesFollowTheTemplateLength) {
    // Format 2 enciphers bytes 4 onward, padded to whole 16-byte blocks, with a full block added
    // when they already fit: n = 0 gives 288 bytes, padded to 304, plus the 4-byte word is 308; n
    // = 16 gives 304, padded to 320, so 324; n = 1000 gives 1288, padded to 1296, so 1300. Other
    // formats are stored plain at 292 + n, so 292, 1292 and 297.
    const struct {
        size_t n;
        uint32_t format;
        size_t fileSize;
    } cases[] = {
        {0, 2, 308}, {15, 2, 308}, {16, 2, 324}, {1000, 2, 1300}, {0, 0, 292}, {1000, 0, 1292}, {5, 7, 297},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " format=" << c.format);
        const Bytes tpl = pattern(c.n, 5);
        // Building the record from raw bytes lets the format vary, where initMOHRecord only makes
        // format 2.
        Record rec = fromBytes(recordBytes(c.format, {}, tpl));
        ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(1), rec.get()));
        const Bytes onDisk = readBytes(file("00000001"));
        EXPECT_EQ(c.fileSize, onDisk.size());
        // The tail after the clear format word is deciphered by openssl and joined back onto that
        // word, and the result must equal the plain layout byte for byte.
        if (c.format == 2) {
            EXPECT_EQ(recordBytes(2, {}, tpl), [&] {
                Bytes whole(onDisk.begin(), onDisk.begin() + 4);
                const Bytes body = opensslSm4(kRecordKey, kRecordIV, Bytes(onDisk.begin() + 4, onDisk.end()), true);
                whole.insert(whole.end(), body.begin(), body.end());
                return whole;
            }());
        } else {
            EXPECT_EQ(recordBytes(c.format, {}, tpl), onDisk) << "stored plain, byte for byte";
        }
        // Each case overwrites slot 1, and the read-back must keep the format as well as the
        // template.
        Record back = read(1);
        ASSERT_TRUE(back);
        EXPECT_EQ(c.format, back->format());
        EXPECT_EQ(tpl, templateOf(*back));
    }
}

TEST_F(MOHStore, NewAndCopiedRecords) {
    const Bytes tpl = pattern(40, 1);
    Record fresh = newRecord(tpl);
    EXPECT_EQ(recordBytes(2, {}, tpl), Bytes(fresh->bytes(), fresh->bytes() + fresh->size()));

    const Bytes id = cryptotest::bytesOf("slot-id");
    Record old = fromBytes(recordBytes(5, id, pattern(10), 0xA5));
    const Bytes grown = pattern(70, 2);
    MOHRecord* copied = nullptr;
    // The copy keeps the old record's format, reserved bytes and id but takes the new template,
    // here 70 bytes in place of 10, so its size grows by 60.
    ASSERT_EQ(COSRet::OK, LocalStorage_MOH::copyMOHRecord(old.get(), grown.data(), grown.size(), &copied));
    Record copy(copied);
    EXPECT_EQ(recordBytes(5, id, grown, 0xA5), Bytes(copy->bytes(), copy->bytes() + copy->size()));

    // The out-pointer starts null and must stay null through every refused call, so ARGUMENTBAD
    // never hands out a record.
    MOHRecord* none = nullptr;
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::initMOHRecord(nullptr, 0, &none));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::initMOHRecord(tpl.data(), 1, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::copyMOHRecord(old.get(), nullptr, 1, &none));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::copyMOHRecord(nullptr, tpl.data(), 1, &none));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::copyMOHRecord(old.get(), tpl.data(), 1, nullptr));
    EXPECT_EQ(nullptr, none);
    // Freeing null is accepted, so callers may free without checking first.
    EXPECT_EQ(COSRet::OK, LocalStorage_MOH::freeMOHRecord(nullptr));
}

TEST_F(MOHStore, FirstWriteCreatesAPrivateFolderAndFile) {
    // Runs once with umask 0 and once with 0777, and removes the whole tree first so that each
    // pass creates it anew. Folders must come out 0700 and the file 0600 either way.
    for (mode_t mask : {mode_t(0), mode_t(0777)}) {
        ScopedUmask umaskFor(mask);
        LocalStorage::rmdirs(dir.path("vtfingers").c_str());
        ASSERT_FALSE(exists(dir.path("vtfingers")));
        Record rec = newRecord(pattern(100));
        ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(7), rec.get()));
        EXPECT_EQ(0700, modeOf(dir.path("vtfingers")));
        EXPECT_EQ(0700, modeOf(folder()));
        EXPECT_EQ(0600, modeOf(file("00000007")));
    }
    // With a null buffer the count passed in is ignored and overwritten with the number of
    // records, here 1.
    size_t count = 5;
    EXPECT_EQ(COSRet::OK, store.getRecordList(nullptr, &count));
    EXPECT_EQ(1u, count);
    // A count of 0 with a buffer is too small. The call writes back the needed count, and the next
    // call uses it as it stands.
    count = 0;
    _COSAPI_FPRecord item{};
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store.getRecordList(&item, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(COSRet::OK, store.getRecordList(&item, &count));
    EXPECT_EQ(COSAPI_FPDATA_INDEX, item.type);
    EXPECT_EQ(7u, item.index);
}

TEST_F(MOHStore, ListingTakesOnlyEightDigitNamesInSlotOrder) {
    // Slots are written out of order and include 99999999, the largest slot that fits in eight
    // digits.
    for (size_t index : {size_t(12), size_t(3), size_t(7), size_t(99999999)}) {
        Record rec = newRecord(pattern(8));
        ASSERT_EQ(COSRet::OK, store.writeRecord(index, rec.get()));
    }
    // None of these is exactly eight decimal digits: seven or nine digits, a letter, a suffix, a
    // sign or a leading space. The listing must skip every one.
    for (const char* other : {"0000001", "000000012", "0000000a", "00000001.bak", "-0000001", " 0000001"}) {
        writeBytes(file(other), pattern(3));
    }
    // The listing comes out in ascending slot order, not in the order of writing.
    EXPECT_EQ((std::vector<size_t>{3, 7, 12, 99999999}), listed());

    size_t count = 3;
    std::vector<_COSAPI_FPRecord> items(4);
    // There is room for three of the four items: BUFFER_TOO_SMALL, with the needed count of 4
    // written back.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store.getRecordList(items.data(), &count));
    EXPECT_EQ(4u, count);

    Record rec = newRecord(pattern(8));
    // Slot 100000000 needs nine digits, so its file would fail the name rule and never be listed;
    // the write is refused before any file is made.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.writeRecord(size_t(100000000), rec.get())) << "a name the list would miss";
    EXPECT_FALSE(exists(file("100000000")));
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.getRecordList(items.data(), nullptr));

    // A store whose folder does not exist still returns OK and sets the count to 0.
    LocalStorage_MOH missing(dir.path("none/"));
    count = 9;
    EXPECT_EQ(COSRet::OK, missing.getRecordList(items.data(), &count));
    EXPECT_EQ(0u, count);
}

// The name rule takes exactly eight characters, every one a decimal digit. "0000000/" has the
// length but not the digits, and an empty name is refused rather than treated as absent.
TEST_F(MOHStore, RecordFileNameRule) {
    const struct {
        const char* name;
        COSRet expected;
    } cases[] = {
        {"00000000", COSRet::OK},
        {"12345678", COSRet::OK},
        {"1234567", COSRet::IN_DATA_INVALID},
        {"123456789", COSRet::IN_DATA_INVALID},
        {"1234567a", COSRet::IN_DATA_INVALID},
        {"", COSRet::IN_DATA_INVALID},
        {"0000000/", COSRet::IN_DATA_INVALID},
        {"00000001.bak", COSRet::IN_DATA_INVALID},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, LocalStorage_MOH::checkRecordFileName(c.name)) << c.name;
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::checkRecordFileName(nullptr));
}

// For items in data form, the listing copies each record's id into the item's buffer and sets size
// to the id length. Items still follow slot order, so slot 2 fills the first item even though it
// was written second.
TEST_F(MOHStore, DataItemsReceiveTheIdBytesWithinTheirBuffers) {
    const Bytes idA = cryptotest::bytesOf("first"), idB = cryptotest::bytesOf("second-id");
    Record a = fromBytes(recordBytes(2, idA, pattern(30)));
    Record b = fromBytes(recordBytes(2, idB, pattern(30)));
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(9), a.get()));
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(2), b.get()));

    unsigned char buffers[2][64];
    _COSAPI_FPRecord items[2];
    for (int i = 0; i < 2; ++i) {
        items[i].type = COSAPI_FPDATA_DATA;
        items[i].data = buffers[i];
        items[i].size = sizeof(buffers[i]);
    }
    size_t count = 2;
    ASSERT_EQ(COSRet::OK, store.getRecordList(items, &count));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(idB, Bytes(items[0].data, items[0].data + items[0].size)) << "slot 2 first";
    EXPECT_EQ(idA, Bytes(items[1].data, items[1].data + items[1].size));

    // A buffer too small for the id is never written past.
    unsigned char small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The first item now takes slot 2, whose 9-byte id does not fit in 4 bytes. The call fails,
    // reports the needed 9 in size, and leaves the buffer as it was.
    items[0].data = small;
    items[0].size = sizeof(small);
    count = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store.getRecordList(items, &count));
    EXPECT_EQ(idB.size(), items[0].size);
    EXPECT_EQ(0xEE, small[0]);
}

TEST_F(MOHStore, DamagedRecordFilesAreRefused) {
    // No write has run yet, so the folder is made here to hold the damaged files.
    LocalStorage::mkdirs(folder().c_str());
    // A plain format-0 record that holds 10 template bytes, with a length field that claims 11.
    Bytes longTemplate = recordBytes(0, {}, pattern(10));
    putLe(longTemplate, 284, 11, 8);
    // Claims a 65-byte id, one past the 64-byte field at 220..283.
    Bytes wideId = recordBytes(0, {}, pattern(10));
    putLe(wideId, 216, 65, 4);
    // Enciphered part whose template length runs past what it holds.
    Bytes body = recordBytes(2, {}, pattern(20));
    putLe(body, 284, 21, 8);
    Bytes overrun = Bytes(body.begin(), body.begin() + 4);
    // The length field says 21 while only 20 bytes follow, and the body is enciphered with the
    // record key and IV, so deciphering itself is not what fails.
    const Bytes cipher = sm4cbc(kRecordKey, kRecordIV, Bytes(body.begin() + 4, body.end()), true);
    overrun.insert(overrun.end(), cipher.begin(), cipher.end());

    // The code depends on where the damage is found: plain data that is too short or inconsistent
    // is IN_DATA_INVALID, a format word with nothing after it is ARGUMENTBAD, and ciphertext that
    // is not whole 16-byte blocks (33 bytes here) is CRYPTO_FAIL.
    const struct {
        const char* what;
        Bytes file;
        COSRet expected;
    } cases[] = {
        {"three bytes", pattern(3), COSRet::IN_DATA_INVALID},
        {"plain, shorter than the header", Bytes(100, 0), COSRet::IN_DATA_INVALID},
        {"plain, template past the end", longTemplate, COSRet::IN_DATA_INVALID},
        {"plain, id longer than its field", wideId, COSRet::IN_DATA_INVALID},
        {"enciphered, nothing after the format word", hex("02000000"), COSRet::ARGUMENTBAD},
        {"enciphered, not whole blocks", [] { Bytes b = hex("02000000"); Bytes p = pattern(33); b.insert(b.end(), p.begin(), p.end()); return b; }(), COSRet::CRYPTO_FAIL},
        {"enciphered, template past the deciphered part", overrun, COSRet::IN_DATA_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file("00000004"), c.file);
        // A non-null value that is never dereferenced. If a failed read wrote the out-pointer, the
        // check below would see the value change.
        MOHRecord* r = reinterpret_cast<MOHRecord*>(1);
        EXPECT_EQ(c.expected, store.readRecord(size_t(4), &r));
        EXPECT_EQ(reinterpret_cast<MOHRecord*>(1), r) << "nothing returned";
        // A refused read must not delete or rewrite the damaged file.
        EXPECT_EQ(c.file, readBytes(file("00000004"))) << "the file stays";
    }
    MOHRecord* r = nullptr;
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, store.readRecord(size_t(5), &r));
    _COSAPI_FPRecord data{};
    data.type = COSAPI_FPDATA_DATA;
    // readRecord given an item takes only the index form.
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.readRecord(&data, &r));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::readRecord(static_cast<const char*>(nullptr), &r));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage_MOH::writeRecord(file("x").c_str(), nullptr));
}

TEST_F(MOHStore, RecordPaths) {
    // The path is the store's folder plus the eight-digit name, so slot 42 gives "00000042".
    const std::string expected = folder() + "00000042";
    size_t cap = 0;
    // With a null buffer the call reports the capacity it needs: the length plus one for the
    // terminating null.
    EXPECT_EQ(COSRet::OK, store.getRecordFilePath(size_t(42), nullptr, &cap));
    EXPECT_EQ(expected.size() + 1, cap);
    std::vector<char> out(cap);
    // A capacity of exactly the length leaves no room for the null. The call is refused and cap is
    // raised to the needed size, which the next call reuses.
    cap = expected.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, store.getRecordFilePath(size_t(42), out.data(), &cap));
    EXPECT_EQ(expected.size() + 1, cap);
    const _COSAPI_FPRecord rec = indexRecord(42);
    EXPECT_EQ(COSRet::OK, store.getRecordFilePath(&rec, out.data(), &cap));
    EXPECT_EQ(expected, out.data());

    _COSAPI_FPRecord data{};
    data.type = COSAPI_FPDATA_DATA;
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.getRecordFilePath(&data, out.data(), &cap));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              store.getRecordFilePath(static_cast<const _COSAPI_FPRecord*>(nullptr), out.data(), &cap));
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.getRecordFilePath(size_t(1), out.data(), nullptr));
}

// Removing slot 1 leaves the folder, because slot 2 is still there. Removing slot 2, the last
// record, removes the folder too, and removing it again still returns OK.
TEST_F(MOHStore, RemovingTheLastRecordRemovesOnlyAnEmptyFolder) {
    Record rec = newRecord(pattern(10));
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(1), rec.get()));
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(2), rec.get()));
    const _COSAPI_FPRecord one = indexRecord(1), two = indexRecord(2);
    EXPECT_EQ(COSRet::OK, store.removeRecord(&one));
    EXPECT_FALSE(exists(file("00000001")));
    EXPECT_TRUE(exists(folder())) << "a record is left";
    EXPECT_EQ(COSRet::OK, store.removeRecord(&two));
    EXPECT_FALSE(exists(folder()));
    EXPECT_EQ(COSRet::OK, store.removeRecord(&two)) << "a missing file counts as removed";

    // Something else in the folder, a link to a folder outside among it:
    // all of it stays, and so does the folder.
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(1), rec.get()));
    // Other entries sit in the folder, including a near-miss name and a link to a folder outside.
    // Removing the last record file must leave all of them and the folder, and must not follow the
    // link.
    writeBytes(file("notes.txt"), pattern(4));
    writeBytes(file("0000001"), pattern(4));
    LocalStorage::mkdirs(dir.path("outside/").c_str());
    writeBytes(dir.path("outside/keep"), pattern(4));
    ASSERT_EQ(0, symlink(dir.path("outside").c_str(), file("link").c_str()));
    EXPECT_EQ(COSRet::OK, store.removeRecord(&one));
    EXPECT_FALSE(exists(file("00000001")));
    for (const char* kept : {"notes.txt", "0000001", "link"}) EXPECT_TRUE(exists(file(kept))) << kept;
    EXPECT_TRUE(exists(dir.path("outside/keep")));

    _COSAPI_FPRecord data{};
    data.type = COSAPI_FPDATA_DATA;
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.removeRecord(&data));
    EXPECT_EQ(COSRet::ARGUMENTBAD, store.removeRecord(nullptr));
}

TEST_F(MOHStore, WriteThatFailsPartWayLeavesTheOldRecordWhole) {
    Record old = newRecord(pattern(100, 1));
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(7), old.get()));
    const Bytes before = readBytes(file("00000007"));
    Record next = newRecord(pattern(1000, 2));
    {
        ScopedFileSizeLimit full(600);  // room for part of the 1300 bytes
        // The 1000-byte template makes a 1300-byte file, and the size limit cuts it off part-way.
        // The write must return DATA_WRITE_ERROR and leave the old file byte for byte.
        EXPECT_EQ(COSRet::DATA_WRITE_ERROR, store.writeRecord(size_t(7), next.get()));
    }
    EXPECT_EQ(before, readBytes(file("00000007")));
    EXPECT_EQ((std::vector<std::string>{"00000007"}), namesIn(folder())) << "no temporary file is left";

    // With the folder at 0500 no new file can be made in it. Root ignores these permission bits,
    // so runWithoutRoot drops root rights for the write and returns 1 only when the result is
    // FILE_NOT_FOUND.
    chmod(folder().c_str(), 0500);
    const int r = runWithoutRoot(dir.path(), [&] {
        return static_cast<int>(store.writeRecord(size_t(7), next.get()) == COSRet::FILE_NOT_FOUND);
    });
    EXPECT_EQ(1, r) << "a read-only folder";
    EXPECT_EQ(before, readBytes(file("00000007")));
    // The old record must still read back whole through the store, not merely as the same bytes on
    // disk.
    Record back = read(7);
    ASSERT_TRUE(back);
    EXPECT_EQ(pattern(100, 1), templateOf(*back));
}

TEST_F(MOHStore, ReplacedRecordKeyIsUsed) {
    LocalStorageSecrets secrets = LocalStorageSecrets::defaults();
    // Only the record key is replaced, with every byte set to 0x33. The IV stays built in, which
    // is why the check below deciphers with kRecordIV.
    secrets.recordKey.fill(0x33);
    LocalStorageSecrets_Set(secrets);
    Record rec = newRecord(pattern(20));
    ASSERT_EQ(COSRet::OK, store.writeRecord(size_t(1), rec.get()));
    const Bytes onDisk = readBytes(file("00000001"));
    const Bytes body = opensslSm4(Bytes(16, 0x33), kRecordIV, Bytes(onDisk.begin() + 4, onDisk.end()), true);
    EXPECT_EQ(recordBytes(2, {}, pattern(20)), [&] {
        Bytes whole(onDisk.begin(), onDisk.begin() + 4);
        whole.insert(whole.end(), body.begin(), body.end());
        return whole;
    }());
    // After the reset the built-in key is back, and the file written under the other key must not
    // read as a record; any non-OK code passes.
    LocalStorageSecrets_Reset();
    MOHRecord* r = nullptr;
    EXPECT_NE(COSRet::OK, store.readRecord(size_t(1), &r)) << "another key cannot read it";
    // Freed in case the failed read still set r; freeing null is accepted.
    LocalStorage_MOH::freeMOHRecord(r);
}
