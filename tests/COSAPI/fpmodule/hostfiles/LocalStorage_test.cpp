// The host file store's class operations on real folders: paths, folder
// trees, whole-file reads and writes, the modes of what it creates, writes
// that fail part-way, and whole-file SM4 against the openssl command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "LocalStorage.h"
#include "LocalStorageSecrets.h"
#include "hostfiles_test_support.h"

using namespace hostfiles;

namespace {

// Resolves the Linux link /proc/self/exe to the running test binary and keeps its folder with a
// trailing slash, which is the folder that relative store paths should hang under.
std::string executableFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

// The environment variable set for one scope.
class ScopedEnv {
public:
    // Records whether the variable was set, and its old value, before overwriting it; the
    // destructor puts that value back or unsets the variable. Only the name pointer is kept, so
    // the string it points to must outlive the object.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_had) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// Hidden temporary files a failed replacement might have left.
size_t leftovers(const std::string& folder) {
    // Counts entries whose name starts with a dot, which the tests treat as temporaries left
    // behind by a failed replacement.
    size_t n = 0;
    for (const auto& name : namesIn(folder)) n += name[0] == '.';
    return n;
}

}  // namespace

// ---- Paths ----

TEST(LocalStoragePaths, AbsolutePathsAreCopiedAndMustFit) {
    // Filled with 'x' so the checks can tell whether anything was written.
    char out[16];
    std::memset(out, 'x', sizeof(out));
    // "/etc/a/" is 7 characters, so with its terminating null it needs exactly 8. A capacity of 7
    // is refused and out stays untouched.
    EXPECT_EQ(COSRet::OK, LocalStorage::getRealPath("/etc/a/", out, 8));
    EXPECT_STREQ("/etc/a/", out);
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, LocalStorage::getRealPath("/etc/a/", out, 7));
    EXPECT_EQ('x', out[0]) << "nothing is written";
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::getRealPath(nullptr, out, sizeof(out)));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::getRealPath("/a", nullptr, sizeof(out)));
}

TEST(LocalStoragePaths, RelativePathsHangBelowTheExecutablesFolder) {
    const std::string exe = executableFolder();
    char out[LocalStorage::PATH_CAPACITY] = {};
    // getAbsolutePath gives the executable's folder, and getRealPath joins a relative path onto
    // it. getDirPath keeps "./" as given, with no normalising.
    ASSERT_EQ(COSRet::OK, LocalStorage::getAbsolutePath(out, sizeof(out)));
    EXPECT_EQ(exe, out);

    ASSERT_EQ(COSRet::OK, LocalStorage::getRealPath("data/", out, sizeof(out)));
    EXPECT_EQ(exe + "data/", out);
    EXPECT_EQ(exe + "./data/", LocalStorage("./data/").getDirPath());

    // Room for the folder but not the relative part: the folder stays.
    std::vector<char> small(exe.size() + 3);
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, LocalStorage::getRealPath("data/", small.data(), small.size()));
    EXPECT_EQ(exe, std::string(small.data()));
    // A capacity equal to the folder's length has no room for the null and is refused.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, LocalStorage::getAbsolutePath(small.data(), exe.size()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::getAbsolutePath(nullptr, 10));
}

TEST(LocalStoragePaths, FolderThatDoesNotFitResolvesToNothing) {
    // PATH_CAPACITY letters between two slashes cannot fit, so the store's folder comes out empty
    // rather than cut short. A short absolute folder is kept as given.
    const std::string tooLong = "/" + std::string(LocalStorage::PATH_CAPACITY, 'a') + "/";
    EXPECT_EQ("", LocalStorage(tooLong).getDirPath());
    EXPECT_EQ("/var/x/", LocalStorage("/var/x/").getDirPath());
}

TEST(LocalStoragePaths, TestRootMovesOnlyFoldersUnderEtc) {
    {
        // While the root variable is set, a folder that starts with "/etc/" has that prefix
        // replaced by the root, and a doubled slash is kept. "/etcetera/" shares the letters but
        // not the whole "/etc/" part, so it stays, as do folders elsewhere.
        ScopedEnv env(LOCALSTORAGE_ROOT_ENV, "/tmp/moved/");
        EXPECT_EQ("/tmp/moved/vtfingers/com.veltrane.vt209/",
                  LocalStorage("/etc/vtfingers/com.veltrane.vt209/").getDirPath());
        EXPECT_EQ("/tmp/moved/vtfingeralg//ZE520/", LocalStorage::hostFolder("/etc/vtfingeralg//ZE520/"));
        EXPECT_EQ("/var/lib/x/", LocalStorage::hostFolder("/var/lib/x/"));
        EXPECT_EQ("/etcetera/", LocalStorage::hostFolder("/etcetera/"));
    }
    // Unset outright, so the last check runs with no root even if one was set before the test and
    // restored by ScopedEnv.
    unsetenv(LOCALSTORAGE_ROOT_ENV);
    EXPECT_EQ("/etc/vtbiometric/enroll/", LocalStorage("/etc/vtbiometric/enroll/").getDirPath());
}

TEST(LocalStoragePaths, NamePartsWithSeparatorsOrParentStepsAreRefused) {
    // A name part must be non-empty, contain no '/', and contain no ".." anywhere. So "a..b" is
    // refused along with real parent steps, while a single dot, as in "a.b", is allowed.
    const struct {
        const char* name;
        COSRet expected;
    } cases[] = {
        {"ZE520", COSRet::OK},       {"enroll", COSRet::OK},       {"a.b", COSRet::OK},
        {"", COSRet::ARGUMENTBAD},   {"a/b", COSRet::ARGUMENTBAD}, {"/", COSRet::ARGUMENTBAD},
        {"..", COSRet::ARGUMENTBAD}, {"a..b", COSRet::ARGUMENTBAD}, {"../etc", COSRet::ARGUMENTBAD},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, LocalStorage::checkNamePart(c.name)) << c.name;
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::checkNamePart(nullptr));
}

// ---- Folders ----

TEST(LocalStorageFolders, MkdirsCreatesTheMissingPartOnlyWithPrivateModes) {
    HostDir dir;
    // mkdir's mode is cut by the umask, so the chmod is what makes the mode surely 0755. The loop
    // then checks that mkdirs leaves this existing folder's mode alone.
    ASSERT_EQ(0, mkdir(dir.path("a").c_str(), 0755));
    chmod(dir.path("a").c_str(), 0755);
    // Each of the three umasks gets its own branch, named by the mask in decimal (0, 18, 511), so
    // every pass creates new folders. Each created part must be 0700 whatever the umask, and a
    // second call on the finished tree returns OK.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umaskFor(mask);
        const std::string tree = dir.path("a/b" + std::to_string(mask) + "/c/");
        ASSERT_EQ(COSRet::OK, LocalStorage::mkdirs(tree.c_str()));
        EXPECT_EQ(0700, modeOf(dir.path("a/b" + std::to_string(mask))));
        EXPECT_EQ(0700, modeOf(tree));
        EXPECT_EQ(0755, modeOf(dir.path("a"))) << "an existing folder keeps its mode";
        EXPECT_EQ(COSRet::OK, LocalStorage::mkdirs(tree.c_str()));
    }
}

TEST(LocalStorageFolders, MkdirsEdgeCases) {
    HostDir dir;
    writeBytes(dir.path("file"), pattern(3));
    // The empty path is accepted as nothing to make. A path through a regular file gives
    // FILE_NOT_FOUND, and a name longer than PATH_CAPACITY is refused with BUFFER_TOO_SMALL.
    EXPECT_EQ(COSRet::OK, LocalStorage::mkdirs(""));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::mkdirs(nullptr));
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::mkdirs(dir.path("file/sub/").c_str()));
    const std::string tooLong = dir.path(std::string(LocalStorage::PATH_CAPACITY, 'a'));
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, LocalStorage::mkdirs(tooLong.c_str()));
    EXPECT_FALSE(exists(dir.path("aaaa")));
}

TEST(LocalStorageFolders, RmdirsRemovesTheTreeButNeverFollowsALink) {
    HostDir dir;
    ASSERT_EQ(COSRet::OK, LocalStorage::mkdirs(dir.path("t/sub/deeper/").c_str()));
    for (const char* f : {"t/one", "t/two", "t/sub/three", "t/sub/deeper/four"}) writeBytes(dir.path(f), pattern(5));
    EXPECT_EQ(COSRet::OK, LocalStorage::rmdirs(dir.path("t/").c_str()));
    EXPECT_FALSE(exists(dir.path("t")));

    // A link to a folder outside: the folder and its file stay, and so
    // does the link's own folder, which cannot be emptied.
    ASSERT_EQ(COSRet::OK, LocalStorage::mkdirs(dir.path("outside/").c_str()));
    writeBytes(dir.path("outside/keep"), pattern(5));
    ASSERT_EQ(COSRet::OK, LocalStorage::mkdirs(dir.path("u/").c_str()));
    writeBytes(dir.path("u/file"), pattern(5));
    ASSERT_EQ(0, symlink(dir.path("outside").c_str(), dir.path("u/link").c_str()));
    // A folder that holds a file and a link to a folder elsewhere gives UNKOWN. The file is
    // removed and the link itself kept, with nothing behind the link touched, so removal stops
    // part-way without undoing what it has done.
    EXPECT_EQ(COSRet::UNKOWN, LocalStorage::rmdirs(dir.path("u").c_str()));
    EXPECT_TRUE(exists(dir.path("outside/keep")));
    EXPECT_TRUE(exists(dir.path("u/link")));
    EXPECT_FALSE(exists(dir.path("u/file"))) << "what was removed stays removed";

    // The folder named is itself a link: not followed.
    ASSERT_EQ(0, symlink(dir.path("outside").c_str(), dir.path("v").c_str()));
    // Refused with FILE_NOT_FOUND, and the target's content is left in place.
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::rmdirs(dir.path("v/").c_str()));
    EXPECT_TRUE(exists(dir.path("outside/keep")));

    // A missing folder is FILE_NOT_FOUND here, unlike removeFile, where a missing file counts as
    // removed.
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::rmdirs(dir.path("missing/").c_str()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::rmdirs(nullptr));
}

// ---- Files ----

TEST(LocalStorageFiles, ExistsAndRemove) {
    HostDir dir;
    writeBytes(dir.path("f"), pattern(1));
    ASSERT_EQ(0, symlink(dir.path("nowhere").c_str(), dir.path("dangling").c_str()));
    // fileExists looks at the entry itself: a folder counts, and so does a link whose target is
    // missing.
    EXPECT_EQ(COSRet::OK, LocalStorage::fileExists(dir.path("f").c_str()));
    EXPECT_EQ(COSRet::OK, LocalStorage::fileExists(dir.path().c_str()));
    EXPECT_EQ(COSRet::OK, LocalStorage::fileExists(dir.path("dangling").c_str()));
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::fileExists(dir.path("g").c_str()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::fileExists(nullptr));

    EXPECT_EQ(COSRet::OK, LocalStorage::removeFile(dir.path("f").c_str()));
    EXPECT_FALSE(exists(dir.path("f")));
    EXPECT_EQ(COSRet::OK, LocalStorage::removeFile(dir.path("f").c_str())) << "missing counts as removed";
    // On a dangling link removeFile removes the link itself.
    EXPECT_EQ(COSRet::OK, LocalStorage::removeFile(dir.path("dangling").c_str()));
    EXPECT_FALSE(exists(dir.path("dangling")));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::removeFile(nullptr));
}

TEST(LocalStorageFiles, WholeFileReadWithSizeQuery) {
    HostDir dir;
    const Bytes content = pattern(100);
    writeBytes(dir.path("f"), content);
    size_t len = 0;
    // A null buffer asks only for the size. A length of 99 is refused, 100 is written back as the
    // size needed, and the buffer is left untouched.
    EXPECT_EQ(COSRet::OK, LocalStorage::readFile(dir.path("f").c_str(), nullptr, &len));
    EXPECT_EQ(100u, len);
    Bytes buf(100, 0xEE);
    len = 99;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, LocalStorage::readFile(dir.path("f").c_str(), buf.data(), &len));
    EXPECT_EQ(100u, len);
    EXPECT_EQ(0xEE, buf[0]) << "nothing read";
    len = 100;
    EXPECT_EQ(COSRet::OK, LocalStorage::readFile(dir.path("f").c_str(), buf.data(), &len));
    EXPECT_EQ(content, buf);

    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::readFile(dir.path("g").c_str(), nullptr, &len));
    // A folder reads as FILE_NOT_FOUND, not as an empty file.
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::readFile(dir.path().c_str(), nullptr, &len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::readFile(nullptr, nullptr, &len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::readFile(dir.path("f").c_str(), nullptr, nullptr));
}

TEST(LocalStorageFiles, OpenFileFormsNeitherOpenNorClose) {
    HostDir dir;
    // "w+b" opens the file for both writing and reading.
    FILE* f = std::fopen(dir.path("f").c_str(), "w+b");
    ASSERT_NE(nullptr, f);
    const Bytes content = pattern(40);
    EXPECT_EQ(COSRet::OK, LocalStorage::writeFileData(f, content.data(), content.size()));
    size_t len = 0;
    // Right after the write the position sits at the end, yet readFileData reports and reads all
    // 40 bytes, so it takes the whole file whatever the position.
    EXPECT_EQ(COSRet::OK, LocalStorage::readFileData(f, nullptr, &len));
    EXPECT_EQ(40u, len);
    Bytes back(40);
    EXPECT_EQ(COSRet::OK, LocalStorage::readFileData(f, back.data(), &len));
    EXPECT_EQ(content, back);
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::readFileData(nullptr, back.data(), &len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::writeFileData(nullptr, content.data(), 1));
    EXPECT_EQ(0, std::fclose(f)) << "the file is still open";
}

TEST(LocalStorageFiles, WriteReplacesTheFileWithAPrivateOne) {
    HostDir dir;
    const std::string path = dir.path("f");
    // Under umask 0 and 0777 a 500-byte 0644 file is replaced by 20 bytes. The content must be
    // exactly the new bytes with no old tail, and the mode 0600.
    for (mode_t mask : {mode_t(0), mode_t(0777)}) {
        ScopedUmask umaskFor(mask);
        writeBytes(path, pattern(500));
        chmod(path.c_str(), 0644);
        const Bytes content = pattern(20, 3);
        ASSERT_EQ(COSRet::OK, LocalStorage::writeFile(path.c_str(), content.data(), content.size()));
        EXPECT_EQ(content, readBytes(path));
        EXPECT_EQ(0600, modeOf(path));
    }
    // A null buffer with length 0 is accepted and leaves an empty file. None of the replacements
    // may leave a dot-named temporary in the folder.
    EXPECT_EQ(COSRet::OK, LocalStorage::writeFile(path.c_str(), nullptr, 0));
    EXPECT_TRUE(readBytes(path).empty());
    EXPECT_EQ(0u, leftovers(dir.path()));

    // A link in the file's place is replaced, not written through.
    writeBytes(dir.path("target"), pattern(4));
    ASSERT_EQ(0, symlink(dir.path("target").c_str(), dir.path("link").c_str()));
    // The link at the path is swapped for a regular file holding the new 9 bytes, while the target
    // keeps its 4 bytes.
    EXPECT_EQ(COSRet::OK, LocalStorage::writeFile(dir.path("link").c_str(), pattern(9).data(), 9));
    EXPECT_EQ(pattern(4), readBytes(dir.path("target")));
    EXPECT_EQ(pattern(9), readBytes(dir.path("link")));

    // A missing parent folder gives FILE_NOT_FOUND, and a null buffer with a non-zero length is
    // ARGUMENTBAD.
    EXPECT_EQ(COSRet::FILE_NOT_FOUND, LocalStorage::writeFile(dir.path("no/f").c_str(), pattern(1).data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::writeFile(nullptr, pattern(1).data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::writeFile(path.c_str(), nullptr, 1));
}

TEST(LocalStorageFiles, FailedWriteLeavesTheOldFileWhole) {
    HostDir dir;
    const std::string path = dir.path("f");
    const Bytes old = pattern(300, 1);
    writeBytes(path, old);
    const Bytes next = pattern(5000, 2);
    {
        ScopedFileSizeLimit full(1000);  // the disk fills after 1000 bytes
        // The 5000-byte write hits the limit and returns DATA_WRITE_ERROR. The old 300 bytes must
        // still be whole, with no temporary left.
        EXPECT_EQ(COSRet::DATA_WRITE_ERROR, LocalStorage::writeFile(path.c_str(), next.data(), next.size()));
    }
    EXPECT_EQ(old, readBytes(path));
    EXPECT_EQ(0u, leftovers(dir.path()));

    // A 0500 folder cannot take the new file that a replacement needs, even though the old file is
    // already there. Root ignores the permission bits, so runWithoutRoot drops root rights and
    // returns 1 only on FILE_NOT_FOUND.
    chmod(dir.path().c_str(), 0500);
    const int r = runWithoutRoot(dir.path(), [&] {
        return static_cast<int>(LocalStorage::writeFile(path.c_str(), next.data(), next.size()) ==
                                COSRet::FILE_NOT_FOUND);
    });
    EXPECT_EQ(1, r) << "a folder that takes no new file";
    EXPECT_EQ(old, readBytes(path));
    EXPECT_EQ(0u, leftovers(dir.path()));
}

// ---- Enciphered files ----

class LocalStorageCipher : public ::testing::Test {
protected:
    // Restores the built-in file key and IV after each test, so a replaced pair cannot reach the
    // next test.
    void TearDown() override { LocalStorageSecrets_Reset(); }
    HostDir dir;
};

TEST_F(LocalStorageCipher, BuiltInKeyGivesTheKnownCiphertext) {
    // openssl enc -sm4-cbc -K 9b4a..1d6e -iv 5c8e..6a02 over the 22 bytes.
    const Bytes plain = cryptotest::bytesOf("VT209 host file store!");
    // 22 bytes are not a whole number of blocks, so the ciphertext is padded to 32 bytes, two
    // blocks.
    const Bytes expected = hex("0a91ea55f2d7f30e608b7af8675438be204d0552d5aa2c8e110254508eabbfb0");
    writeBytes(dir.path("p"), plain);
    ASSERT_EQ(COSRet::OK, LocalStorage::encryptFile(dir.path("p").c_str(), dir.path("c").c_str()));
    EXPECT_EQ(toHex(expected), toHex(readBytes(dir.path("c"))));
    // The enciphered output is created private, at 0600.
    EXPECT_EQ(0600, modeOf(dir.path("c")));
    ASSERT_EQ(COSRet::OK, LocalStorage::decryptFile(dir.path("c").c_str(), dir.path("d").c_str()));
    EXPECT_EQ(plain, readBytes(dir.path("d")));
}

TEST_F(LocalStorageCipher, FilesEqualTheOpensslCommandLineInBothDirections) {
    // The sizes sit around the block edge. Output is 16 * (n / 16 + 1) bytes, so 1 and 15 give 16,
    // 16 and 17 give 32, and 1000 gives 1008. The last argument to opensslSm4 is false to encipher
    // and true to decipher.
    for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000)}) {
        SCOPED_TRACE(n);
        const Bytes plain = pattern(n, static_cast<unsigned>(n));
        writeBytes(dir.path("f"), plain);
        // In place, as the image stores do.
        ASSERT_EQ(COSRet::OK, LocalStorage::encryptFile(dir.path("f").c_str(), dir.path("f").c_str()));
        const Bytes ours = readBytes(dir.path("f"));
        EXPECT_EQ(16 * (n / 16 + 1), ours.size());
        EXPECT_EQ(toHex(opensslSm4(kFileKey, kFileIV, plain, false)), toHex(ours));
        EXPECT_EQ(plain, opensslSm4(kFileKey, kFileIV, ours, true));
        // Deciphering in place must give back the plain bytes exactly, with the padding removed.
        ASSERT_EQ(COSRet::OK, LocalStorage::decryptFile(dir.path("f").c_str(), dir.path("f").c_str()));
        EXPECT_EQ(plain, readBytes(dir.path("f")));
    }
}

TEST_F(LocalStorageCipher, SizesAndRefusals) {
    const std::string in = dir.path("in"), out = dir.path("out");
    writeBytes(in, {});
    // An empty input is refused, and no output file is made.
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::encryptFile(in.c_str(), out.c_str())) << "empty input";
    EXPECT_FALSE(exists(out));
    writeBytes(in, pattern(31));
    ASSERT_EQ(COSRet::OK, LocalStorage::encryptFile(in.c_str(), out.c_str()));
    // 31 bytes pad to one more byte, 32.
    EXPECT_EQ(32u, readBytes(out).size());
    ASSERT_EQ(COSRet::OK, LocalStorage::decryptFile(out.c_str(), in.c_str()));
    EXPECT_EQ(pattern(31), readBytes(in));

    // Ciphertexts that cannot be deciphered: nothing is written, the input
    // stays as it was.
    const Bytes previous = pattern(7);
    // 33 bytes are not whole blocks. 32 bytes are, but this pattern is still expected to be
    // refused, so the refusal does not rest on size alone.
    for (const Bytes& bad : {pattern(33), pattern(32)}) {
        writeBytes(in, bad);
        writeBytes(out, previous);
        EXPECT_EQ(COSRet::CRYPTO_FAIL, LocalStorage::decryptFile(in.c_str(), out.c_str()));
        EXPECT_EQ(previous, readBytes(out));
        EXPECT_EQ(bad, readBytes(in));
    }
    // Both a missing input and a missing output folder give ARGUMENTBAD here, whereas writeFile
    // gives FILE_NOT_FOUND for a missing folder.
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::encryptFile(dir.path("missing").c_str(), out.c_str()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::encryptFile(in.c_str(), dir.path("no/out").c_str()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::decryptFile(nullptr, out.c_str()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::decryptFile(in.c_str(), nullptr));
}

TEST_F(LocalStorageCipher, OpenFileFormsAndTheirSizeRule) {
    const Bytes plain = pattern(50, 9);
    FILE* f = std::fopen(dir.path("f").c_str(), "w+b");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(COSRet::OK, LocalStorage::writeEncFile(f, plain.data(), plain.size()));
    // The flush pushes the stdio buffer out, so that readBytes, which reads the file by its path,
    // sees the ciphertext.
    std::fflush(f);
    EXPECT_EQ(toHex(opensslSm4(kFileKey, kFileIV, plain, false)), toHex(readBytes(dir.path("f"))));

    size_t len = 0;
    // With a null buffer readEncFile reports the plain size, 50, not the 64 ciphertext bytes it
    // pads to.
    EXPECT_EQ(COSRet::OK, LocalStorage::readEncFile(f, nullptr, &len));
    EXPECT_EQ(50u, len) << "the plain size";
    Bytes back(50);
    len = 49;
    // A length of 49 is refused and, unlike readFile, left at 49 rather than raised to the needed
    // size.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, LocalStorage::readEncFile(f, back.data(), &len));
    EXPECT_EQ(49u, len) << "left as it was";
    len = 50;
    EXPECT_EQ(COSRet::OK, LocalStorage::readEncFile(f, back.data(), &len));
    EXPECT_EQ(plain, back);

    // A zero length is refused here, although writeFile accepts it.
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::writeEncFile(f, plain.data(), 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::writeEncFile(f, nullptr, 3));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::writeEncFile(nullptr, plain.data(), 3));
    EXPECT_EQ(COSRet::ARGUMENTBAD, LocalStorage::readEncFile(f, back.data(), nullptr));
    std::fclose(f);
}

TEST_F(LocalStorageCipher, ReplacedKeyIsUsedAndResetRestoresTheBuiltIn) {
    LocalStorageSecrets secrets = LocalStorageSecrets::defaults();
    // Both key and IV are replaced, with every byte set to 0x11 and 0x22, and openssl given the
    // same pair must produce the same bytes.
    secrets.fileKey.fill(0x11);
    secrets.fileIV.fill(0x22);
    LocalStorageSecrets_Set(secrets);
    const Bytes plain = pattern(20);
    writeBytes(dir.path("f"), plain);
    ASSERT_EQ(COSRet::OK, LocalStorage::encryptFile(dir.path("f").c_str(), dir.path("c").c_str()));
    EXPECT_EQ(toHex(opensslSm4(Bytes(16, 0x11), Bytes(16, 0x22), plain, false)), toHex(readBytes(dir.path("c"))));
    LocalStorageSecrets_Reset();
    // After the reset the same file enciphers with the built-in pair again.
    ASSERT_EQ(COSRet::OK, LocalStorage::encryptFile(dir.path("f").c_str(), dir.path("c").c_str()));
    EXPECT_EQ(toHex(opensslSm4(kFileKey, kFileIV, plain, false)), toHex(readBytes(dir.path("c"))));
}
