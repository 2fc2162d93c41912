// The SCSI generic transport: the scan's filter, order and node choice as
// functions over made-up sysfs trees, and enumeration, connect and commands
// against emulated logical units (sysfs folders, nodes and SG_IO answered by
// device models).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MassStorage.h"
#include "ScsiBed.h"

namespace {

using scsiemu::Bytes;

// A folder of its own under the test's temporary folder, removed at the end.
class TempTree {
public:
    // mkdtemp needs a writable, NUL-terminated pattern and replaces the trailing XXXXXX in place,
    // hence the copy into a vector; TMPDIR is used when set.
    TempTree() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/massstorage.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        root_ = mkdtemp(buf.data());
    }
    // Removes the whole tree through the shell. The status is ignored, so a failed removal cannot
    // fail the test.
    ~TempTree() {
        const std::string cmd = "rm -rf '" + root_ + "'";
        (void)std::system(cmd.c_str());
    }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // mkdir -p makes missing parents and accepts an existing folder. ASSERT_EQ in a void helper
    // returns only from the helper, and the test carries on.
    void dir(const std::string& rel) const {
        const std::string cmd = "mkdir -p '" + path(rel) + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Makes the parent folder first, then writes the content as given, with no newline added.
    void file(const std::string& rel, const std::string& content) const {
        const size_t slash = rel.rfind('/');
        if (slash != std::string::npos) dir(rel.substr(0, slash));
        std::ofstream(path(rel)) << content;
    }
    // symlink refuses an existing name, so each link can be made only once per tree.
    void link(const std::string& rel, const std::string& target) const { ASSERT_EQ(symlink(target.c_str(), path(rel).c_str()), 0); }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// The multi-string of an enumeration.
std::vector<std::string> names(const char* buffer) {
    // Reads NUL-terminated strings until an empty one, so the buffer must end in two NULs, or in
    // one NUL for an empty list.
    std::vector<std::string> out;
    for (const char* p = buffer; *p != '\0'; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

using Enumerator = DevRet (*)(void*, char*, size_t*, size_t*);

// A size query with a null buffer, then a buffer of exactly the reported size. A failing call
// yields a one-element marker list, so the comparison shows which step failed.
std::vector<std::string> enumerate(Enumerator e) {
    size_t need = 0, count = 0;
    if (e(nullptr, nullptr, &need, &count) != DevRet::OK) return {"<size query failed>"};
    std::vector<char> buf(need);
    size_t len = need;
    if (e(nullptr, buf.data(), &len, &count) != DevRet::OK) return {"<listing failed>"};
    std::vector<std::string> out = names(buf.data());
    EXPECT_EQ(out.size(), count);
    return out;
}

// ---- Pure steps of the scan ----

TEST(MassStorageScan, EntryFilter) {
    struct Case {
        const char* name;
        bool kept;
    };
    // Only names of four colon-separated numbers are kept. Host, target and generic entries, names
    // with a prefix or a suffix, and the empty name are dropped.
    for (const Case& c : {Case{"2:0:0:0", true}, Case{"10:0:3:1", true}, Case{"host2", false},
                          Case{"target2:0:0", false}, Case{"mt2:0:0:0", false}, Case{"2:0:0:0-ot", false},
                          Case{"gen0:1", false}, Case{"scsi_host", false}, Case{"", false}}) {
        EXPECT_EQ(MassStorage_Inner_scandir_select(c.name), c.kept) << c.name;
    }
}

// parse_colon_list accepts exactly four non-empty decimal fields with nothing after them, storing
// them in hctl. Three or five fields, letters, an empty field or a trailing suffix are refused.
TEST(MassStorageScan, NumericHctlOrder) {
    uint64_t hctl[4] = {};
    ASSERT_TRUE(MassStorage_Inner_parse_colon_list("10:2:3:44", hctl));
    EXPECT_EQ(hctl[0], 10u);
    EXPECT_EQ(hctl[3], 44u);
    for (const char* bad : {"1:2:3", "1:2:3:4:5", "a:0:0:0", "1::0:0", "1:0:0:0x"}) {
        EXPECT_FALSE(MassStorage_Inner_parse_colon_list(bad, hctl)) << bad;
    }

    // cmp_hctl compares field by field as numbers, so "2:0:0:1" sorts before "10:0:0:0", where a
    // string compare would put "10" first. The unparsable "x:y" sorts ahead of the rest.
    std::vector<std::string> v = {"10:0:0:0", "2:0:0:1", "2:0:0:0", "2:1:0:0", "x:y", "1:0:5:0"};
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
        return MassStorage_Inner_cmp_hctl(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(v, (std::vector<std::string>{"x:y", "1:0:5:0", "2:0:0:0", "2:0:0:1", "2:1:0:0", "10:0:0:0"}));
}

// The value is the first line without its newline, with trailing spaces kept, so "VTRN    " stays
// eight characters. A 600-byte line fills 511 characters of the 512-byte buffer plus the NUL, and
// a missing file gives ENUM_FAIL.
TEST(MassStorageScan, FileValueTakesTheFirstLine) {
    TempTree t;
    t.file("a", "VTRN    \nsecond\n");
    t.file("b", std::string(600, 'x'));
    char v[512];
    ASSERT_EQ(MassStorage_Inner_GetFileValue(t.path("a").c_str(), v, sizeof v), DevRet::OK);
    EXPECT_STREQ(v, "VTRN    ");
    ASSERT_EQ(MassStorage_Inner_GetFileValue(t.path("b").c_str(), v, sizeof v), DevRet::OK);
    EXPECT_EQ(std::strlen(v), 511u);
    EXPECT_EQ(MassStorage_Inner_GetFileValue(t.path("none").c_str(), v, sizeof v), DevRet::ENUM_FAIL);
}

// Which child of a device folder names its node.
TEST(MassStorageScan, NodeChildChoice) {
    struct Case {
        std::vector<std::string> dirs;
        std::vector<std::string> links;
        DevRet result;
        const char* child;
        MassStorageNodeKind kind;
    };
    // scsi_generic alone gives a character node, and block wins over scsi_generic and
    // scsi_changer. scsi_tape:st0 gives a character node, while ".block", "power" and
    // "scsi_tape:stx" together give ENUM_FAIL.
    const Case cases[] = {
        // A kept "scsi_generic" gives way to a later block child.
        {{"scsi_generic", "block", "power"}, {}, DevRet::OK, "block", MassStorageNodeKind::Block},
        {{"scsi_generic", "power"}, {}, DevRet::OK, "scsi_generic", MassStorageNodeKind::Character},
        {{"block", "scsi_changer"}, {}, DevRet::OK, "block", MassStorageNodeKind::Block},
        {{"tape", "scsi_tape:st0"}, {}, DevRet::OK, "scsi_tape:st0", MassStorageNodeKind::Character},
        {{".block", "power", "scsi_tape:stx"}, {}, DevRet::ENUM_FAIL, "", MassStorageNodeKind::None},
        // Older sysfs: a link straight to the node's class folder.
        {{"power"}, {"block:sdc"}, DevRet::OK, "block:sdc", MassStorageNodeKind::Block},
    };
    // Each case builds a fresh device folder of child folders and of links pointing at the tree's
    // root. It checks the chosen child, its node kind, and that isDir is true for the folder cases
    // and false for the link case.
    for (const Case& c : cases) {
        TempTree t;
        t.dir("dev");
        for (const auto& d : c.dirs) t.dir("dev/" + d);
        for (const auto& l : c.links) t.link("dev/" + l, t.root());
        char child[512] = {};
        MassStorageNodeKind kind = MassStorageNodeKind::None;
        bool isDir = false;
        EXPECT_EQ(MassStorage_Inner_non_sg_scan(t.path("dev").c_str(), child, sizeof child, &kind, &isDir), c.result)
            << c.child;
        // A failing case has no child to check.
        if (c.result != DevRet::OK) continue;
        EXPECT_STREQ(child, c.child);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(isDir, c.links.empty());
    }
}

// A made-up sysfs tree and /dev: the scan over it in H:C:T:L order, the
// vendor test and the size rules.
TEST(MassStorageScan, ScanOverAMadeUpTree) {
    TempTree t;
    // The node numbers of the tree's devices are those of /dev/null and
    // /dev/zero, which any machine has.
    struct stat null {}, zero {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    ASSERT_EQ(stat("/dev/zero", &zero), 0);
    // Renders a node's device numbers as the line a sysfs dev file holds: major 1, minor 3 gives
    // "1:3\n".
    auto devNumbers = [](const struct stat& s) {
        return std::to_string(major(s.st_rdev)) + ":" + std::to_string(minor(s.st_rdev)) + "\n";
    };
    t.dir("devnodes");
    t.link("devnodes/null", "/dev/null");  // a link, not a node: never taken
    // Lays out one logical unit: type and vendor files, plus a scsi_generic/sgN/dev file where N
    // is the host number, so "10:0:0:0" gets sg10.
    auto unit = [&](const std::string& hctl, const std::string& type, const std::string& vendor,
                    const std::string& devNumbersText) {
        t.file("sys/" + hctl + "/type", type + "\n");
        t.file("sys/" + hctl + "/vendor", vendor + "\n");
        t.file("sys/" + hctl + "/scsi_generic/sg" + hctl.substr(0, hctl.find(':')) + "/dev", devNumbersText);
    };
    // Two units match: type 0 with vendor "VTRN", padded or not. The tape (type 1), the "Vtrn"
    // disk and host2, whose name is no H:C:T:L, are left out.
    unit("10:0:0:0", "0", "VTRN    ", devNumbers(null));
    unit("2:0:0:0", "0", "VTRN", devNumbers(zero));
    unit("3:0:0:0", "1", "VTRN", devNumbers(zero));  // a tape
    unit("4:0:0:0", "0", "Vtrn", devNumbers(zero));  // case differs
    t.dir("sys/host2");

    // The validator of the test: the tree's own /dev, which holds the
    // system's null and zero nodes under their own names.
    static std::string devDir;
    devDir = "/dev";
    static const char* const kVendors[] = {"VTRN"};
    auto validator = [](const char* dir, char* name, size_t size) {
        return MassStorage_Inner_IsValidDevice(dir, devDir.c_str(), kVendors, 1, name, size);
    };
    size_t need = 0, count = 0;
    // A size query first, then a fill with exactly that many bytes, which must report the same
    // length.
    ASSERT_EQ(MassStorage_Inner_ScanDevice(validator, t.path("sys").c_str(), nullptr, &need, &count), DevRet::OK);
    EXPECT_EQ(count, 2u);
    std::vector<char> buf(need);
    size_t len = need;
    ASSERT_EQ(MassStorage_Inner_ScanDevice(validator, t.path("sys").c_str(), buf.data(), &len, &count), DevRet::OK);
    EXPECT_EQ(len, need);
    const std::vector<std::string> listed = names(buf.data());
    ASSERT_EQ(listed.size(), 2u);
    // 2:0:0:0 (zero) before 10:0:0:0 (null).
    EXPECT_EQ(listed[1], "/dev/null");
    struct stat first {};
    ASSERT_EQ(stat(listed[0].c_str(), &first), 0);
    EXPECT_EQ(first.st_rdev, zero.st_rdev);

    // One byte short: BUFFER_TOO_SMALL, with len raised to the needed size and the count still
    // given.
    len = need - 1;
    EXPECT_EQ(MassStorage_Inner_ScanDevice(validator, t.path("sys").c_str(), buf.data(), &len, &count),
              DevRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(len, need);
    EXPECT_EQ(count, 2u);

    // A missing folder gives ENUM_FAIL and an empty path ARGUMENTBAD. An empty folder succeeds
    // with a length of 1, the lone closing NUL, and a count of 0.
    EXPECT_EQ(MassStorage_Inner_ScanDevice(validator, t.path("nothing").c_str(), nullptr, &len, &count),
              DevRet::ENUM_FAIL);
    EXPECT_EQ(MassStorage_Inner_ScanDevice(validator, "", nullptr, &len, &count), DevRet::ARGUMENTBAD);
    t.dir("empty");
    ASSERT_EQ(MassStorage_Inner_ScanDevice(validator, t.path("empty").c_str(), nullptr, &len, &count), DevRet::OK);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(count, 0u);
}

// ---- The SG_IO request ----

TEST(MassStorageRequest, Fields) {
    // BuildRequest copies the CDB into the request's own array, followed by a zero, and points
    // cmdp and sbp into the request itself, so the header is valid only while the request lives;
    // dxferp points at the caller's data.
    const uint8_t cdb[10] = {0x3B, 0x02, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0x00};
    uint8_t data[512] = {};
    MassStorageRequest req;
    ASSERT_EQ(MassStorage_Inner_BuildRequest(cdb, sizeof cdb, data, sizeof data, SG_DXFER_TO_DEV, 1234, &req),
              DevRet::OK);
    EXPECT_EQ(req.hdr.interface_id, 'S');
    // In Linux's sg header, -2 is SG_DXFER_TO_DEV and -3 is SG_DXFER_FROM_DEV; the sense area
    // holds 32 bytes.
    EXPECT_EQ(req.hdr.dxfer_direction, -2);
    EXPECT_EQ(req.hdr.cmd_len, 10u);
    EXPECT_EQ(req.hdr.cmdp, req.cdb);
    EXPECT_EQ(0, std::memcmp(req.cdb, cdb, sizeof cdb));
    EXPECT_EQ(req.cdb[10], 0);
    EXPECT_EQ(req.hdr.mx_sb_len, 32u);
    EXPECT_EQ(req.hdr.sbp, req.sense);
    EXPECT_EQ(req.hdr.dxferp, data);
    EXPECT_EQ(req.hdr.dxfer_len, 512u);
    EXPECT_EQ(req.hdr.timeout, 1234u);
    EXPECT_EQ(req.hdr.flags, 0u);
    EXPECT_EQ(req.hdr.iovec_count, 0);

    // No data area unless both the pointer and the length are given.
    ASSERT_EQ(MassStorage_Inner_BuildRequest(cdb, 6, data, 0, SG_DXFER_FROM_DEV, 1, &req), DevRet::OK);
    EXPECT_EQ(req.hdr.dxfer_direction, -3);
    EXPECT_EQ(req.hdr.dxferp, nullptr);
    EXPECT_EQ(req.hdr.dxfer_len, 0u);

    // Sixteen bytes is the longest CDB accepted; seventeen gives ARGUMENTBAD.
    const uint8_t longCdb[17] = {};
    EXPECT_EQ(MassStorage_Inner_BuildRequest(longCdb, 17, nullptr, 0, SG_DXFER_TO_DEV, 1, &req), DevRet::ARGUMENTBAD);
    EXPECT_EQ(MassStorage_Inner_BuildRequest(longCdb, 16, nullptr, 0, SG_DXFER_TO_DEV, 1, &req), DevRet::OK);
}

// ---- Against emulated logical units ----

// A disk that records its commands and answers a READ BUFFER with a fixed
// pattern, and anything else it does not know with CHECK CONDITION.
class RecordingDisk : public scsiemu::ScsiTarget {
public:
    // Opcode 0x3B succeeds without data. 0x3C returns as many bytes as the command can read in,
    // byte i holding i modulo 256. Any other opcode gets CHECK CONDITION with an invalid-opcode
    // sense.
    scsiemu::ScsiResult command(const scsiemu::ScsiCommand& cmd) override {
        if (cmd.cdb[0] == 0x3B) return scsiemu::ScsiResult::good();
        if (cmd.cdb[0] == 0x3C) {
            Bytes d(cmd.dataInCapacity);
            for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i);
            return scsiemu::ScsiResult::good(d);
        }
        return scsiemu::ScsiResult::check(scsiemu::kSenseIllegalRequest, scsiemu::kAscInvalidOpcode);
    }
};

// Each enumerator applies its own vendor and type test and lists nodes in numeric H:C:T:L order, 2
// before 6 before 10. The tape at 3:0:0:0 appears in none of the lists.
TEST(MassStorageBus, EnumerationOrderVendorsAndTypes) {
    scsiemu::ScsiBed bed;
    auto disk = std::make_shared<RecordingDisk>();
    const std::string ten = bed.addDevice({"10:0:0:0", 0, "VTRN"}, disk);
    const std::string two = bed.addDevice({"2:0:0:0", 0, "VTRN"}, disk);
    bed.addDevice({"3:0:0:0", 1, "VTRN"}, disk);  // a tape: never listed
    const std::string brenn = bed.addDevice({"4:0:0:0", 0, "Vtrn"}, disk);
    const std::string cd = bed.addDevice({"5:0:0:0", 5, "Vudi"}, disk);
    const std::string generic = bed.addDevice({"6:0:0:0", 0, "Redo", "x", "1", false, true}, disk);
    // The type-5 unit gets a node under /dev/sr, which the 3639 enumerator lists.
    EXPECT_EQ(cd.rfind("/dev/sr", 0), 0u) << cd;

    EXPECT_EQ(enumerate(MassStorage_EnumDevice_Ex), (std::vector<std::string>{two, generic, ten}));
    EXPECT_EQ(enumerate(MassStorage_EnumDevice_TaxDisk_Ex), (std::vector<std::string>{two, ten}));
    EXPECT_EQ(enumerate(MassStorage_EnumDevice_BrennK577_Ex), (std::vector<std::string>{brenn}));
    EXPECT_EQ(enumerate(MassStorage_EnumDevice_3639_Ex), (std::vector<std::string>{cd}));
    EXPECT_TRUE(enumerate(MassStorage_EnumDevice_FPDiskLoader_Ex).empty());

    // Exactly the size asked for fits; a byte less does not.
    size_t need = 0, count = 0;
    ASSERT_EQ(MassStorage_EnumDevice_Ex(nullptr, nullptr, &need, &count), DevRet::OK);
    // Three paths, each with its own NUL, plus the closing NUL: the sum of their lengths plus 4.
    EXPECT_EQ(need, two.size() + ten.size() + generic.size() + 4);
    std::vector<char> buf(need);
    // One byte short gives BUFFER_TOO_SMALL, with len raised to the needed size and the count
    // still 3.
    size_t len = need - 1;
    EXPECT_EQ(MassStorage_EnumDevice_Ex(nullptr, buf.data(), &len, &count), DevRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(len, need);
    EXPECT_EQ(count, 3u);
}

TEST(MassStorageBus, NoDeviceGivesALoneNul) {
    scsiemu::ScsiBed bed;
    bed.addDevice({"2:0:0:0", 0, "Other"}, std::make_shared<RecordingDisk>());
    // count starts at 9 so the test sees it reset. With no listed device the buffer holds a single
    // NUL and len becomes 1.
    size_t len = 0, count = 9;
    char buf[4] = {'x', 'x', 'x', 'x'};
    len = sizeof buf;
    ASSERT_EQ(MassStorage_EnumDevice_Ex(nullptr, buf, &len, &count), DevRet::OK);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buf[0], '\0');
}

// A node made later by hand with the disk's numbers is the one listed; the
// scan leaves the working directory alone.
TEST(MassStorageBus, NewestNodeWinsAndWorkingDirectoryStays) {
    // The alias has the same device numbers and the later time stamp, and it is listed instead of
    // the original node.
    scsiemu::ScsiBed bed;
    const std::string node = bed.addDevice({"2:0:0:0", 0, "VTRN"}, std::make_shared<RecordingDisk>());
    bed.setNodeTime(node, 1000000000);
    const std::string alias = bed.addNodeAlias(node, "fpdisk");
    bed.setNodeTime(alias, 1500000000);
    char before[4096], after[4096];
    // The working directory is read before and after the scan and must match.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(enumerate(MassStorage_EnumDevice_VTDisk_Ex), (std::vector<std::string>{alias}));
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

class MassStorageCommands : public ::testing::Test {
protected:
    // Each test starts with one VTRN disk at 2:0:0:0, already connected. timeoutFlag 0 leaves the
    // default time-out, which shows as 60000 ms in the requests.
    void SetUp() override {
        node = bed.addDevice({"2:0:0:0", 0, "VTRN", "FP Disk", "2.10"}, disk);
        ASSERT_EQ(MassStorage_Connect_Ex(node.c_str(), nullptr, &handle), DevRet::OK);
        ctx.timeoutFlag = 0;
    }
    // Disconnects only when SetUp got a handle.
    void TearDown() override {
        if (handle != nullptr) EXPECT_EQ(MassStorage_DisConnect_Ex(handle, nullptr), DevRet::OK);
    }
    // The input bytes are the CDB length, then the CDB, then in send mode the data to write.
    DevRet send(uint32_t mode, const Bytes& in, uint8_t* out = nullptr, size_t* outLen = nullptr) {
        ctx.mode = mode;
        return MassStorage_SendCmd_Ex(handle, &ctx, in.data(), in.size(), out, outLen);
    }

    scsiemu::ScsiBed bed;
    std::shared_ptr<RecordingDisk> disk = std::make_shared<RecordingDisk>();
    std::string node;
    void* handle = nullptr;
    _deviceContext ctx{};
};

// Standard INQUIRY data keeps the vendor in bytes 8 to 15 and the peripheral device type in the
// low five bits of byte 0, which is 0 for this disk.
TEST_F(MassStorageCommands, InquiryReadsTheVendor) {
    uint8_t out[36] = {};
    size_t outLen = sizeof out;
    ASSERT_EQ(send(DEV_MODE_RECEIVE, {6, 0x12, 0, 0, 0, 36, 0}, out, &outLen), DevRet::OK);
    EXPECT_EQ(outLen, sizeof out);  // left as it was
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 8), 8), "VTRN    ");
    EXPECT_EQ(out[0] & 0x1F, 0);
    // One SG_IO request: the sg interface id, reading from the device, the default 60000 ms
    // time-out and 32 sense bytes.
    const auto reqs = bed.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].interfaceId, 'S');
    EXPECT_EQ(reqs[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(reqs[0].timeoutMs, 60000u);
    EXPECT_EQ(reqs[0].maxSenseLen, 32u);
}

TEST_F(MassStorageCommands, WritesCarryTheirDataAndReadsFillTheBuffer) {
    // Byte 0 gives a 10-byte CDB; the 512 bytes after it are the data, i*7 cut to its low eight
    // bits.
    Bytes write = {10, 0x3B, 0x02, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0x00};
    for (int i = 0; i < 512; ++i) write.push_back(static_cast<uint8_t>(i * 7));
    // A flagged time-out of 2500 ms reaches the request unchanged.
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 2500;
    ASSERT_EQ(send(DEV_MODE_SEND, write), DevRet::OK);
    // A command without data.
    ASSERT_EQ(send(DEV_MODE_SEND, {6, 0x00, 0, 0, 0, 0, 0}), DevRet::OK);
    uint8_t out[64] = {};
    size_t outLen = sizeof out;
    // The disk fills the 64-byte read with byte i set to i, so the last byte is 63.
    ASSERT_EQ(send(DEV_MODE_RECEIVE, {10, 0x3C, 0x01, 0x05, 0, 0, 0, 0, 0, 64, 0}, out, &outLen), DevRet::OK);
    EXPECT_EQ(out[63], 63);

    const auto reqs = bed.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(reqs[0].cmdLen, 10u);
    // The data sent is exactly what follows the CDB in the input.
    EXPECT_EQ(reqs[0].dataOut, Bytes(write.begin() + 11, write.end()));
    EXPECT_EQ(reqs[0].timeoutMs, 2500u);
    EXPECT_FALSE(reqs[1].hasData);
    EXPECT_EQ(reqs[2].dataLen, 64u);
}

TEST_F(MassStorageCommands, RefusedInputsAndFailures) {
    uint8_t out[8];
    size_t outLen = sizeof out;
    // Input checks come before the device is touched.
    EXPECT_EQ(send(DEV_MODE_RECEIVE, {6, 0x12, 0, 0, 0, 8, 0, 0xAA}, out, &outLen), DevRet::ARGUMENTBAD);
    EXPECT_EQ(send(DEV_MODE_RECEIVE, {6, 0x12, 0, 0, 0, 8, 0}, nullptr, &outLen), DevRet::ARGUMENTBAD);
    EXPECT_EQ(send(DEV_MODE_SEND, {10, 0x3B, 0x02}), DevRet::ARGUMENTBAD);
    Bytes longCdb(18, 0);
    longCdb[0] = 17;
    EXPECT_EQ(send(DEV_MODE_SEND, longCdb), DevRet::ARGUMENTBAD);
    // An unknown mode and a null context give CALL_NOT_SUPPORTED, not ARGUMENTBAD.
    EXPECT_EQ(send(7, {6, 0, 0, 0, 0, 0, 0}), DevRet::CALL_NOT_SUPPORTED);
    const Bytes tur = {6, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(MassStorage_SendCmd_Ex(handle, nullptr, tur.data(), tur.size(), nullptr, nullptr),
              DevRet::CALL_NOT_SUPPORTED);
    EXPECT_TRUE(bed.requests().empty());

    // An unknown command: CHECK CONDITION; an ioctl the kernel refuses.
    EXPECT_EQ(send(DEV_MODE_SEND, {6, 0xC7, 0, 0, 0, 0, 0}), DevRet::COMMUNICATE_FAIL);
    // One failing ioctl gives COMMUNICATE_FAIL; the handle stays usable and the next command
    // succeeds.
    bed.failNextIoctls(node, 1, EIO);
    EXPECT_EQ(send(DEV_MODE_SEND, tur), DevRet::COMMUNICATE_FAIL);
    EXPECT_EQ(send(DEV_MODE_SEND, tur), DevRet::OK);
    EXPECT_EQ(MassStorage_Reset_Ex(handle, nullptr, nullptr, nullptr), DevRet::OK);
}

TEST(MassStorageConnect, Failures) {
    // handle starts non-null so the test sees a refused connect set it to null. A path with no
    // node behind it gives CONNECT_FAIL.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(MassStorage_Connect_Ex("", nullptr, &handle), DevRet::ARGUMENTBAD);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(MassStorage_Connect_Ex("/dev/none-such-disk", nullptr, &handle), DevRet::CONNECT_FAIL);
    EXPECT_EQ(MassStorage_DisConnect_Ex(nullptr, nullptr), DevRet::ARGUMENTBAD);
    EXPECT_EQ(MassStorage_SendCmd_Ex(nullptr, nullptr, nullptr, 0, nullptr, nullptr), DevRet::ARGUMENTBAD);
}

}  // namespace
