// Reading the configuration file once, the size-query protocol of the reader,
// and the rewrite that keeps the file whole.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>

#include "ConfigManager.h"
#include "TestConfig.h"

namespace {

class ConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_text = vttest::print(vttest::defaultDocument().get());
        m_scratch.write(m_text);
        ASSERT_EQ(manager()->loadConfig(true), COSRet::OK);
    }
    void TearDown() override {
        // Leave no tree behind for the next test.
        m_scratch.write("");
        manager()->loadConfig(true);
    }
    static ConfigManager* manager() { return ConfigManager::getInstance(); }
    size_t folderEntries() const {
        size_t n = 0;
        DIR* dir = opendir(m_scratch.folder().c_str());
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        closedir(dir);
        return n;
    }

    vttest::ScratchConfig m_scratch;
    std::string m_text;
};

}  // namespace

// With the variable unset or set to an empty string, configPath() falls back to the fixed install
// path. The last step points it back at the scratch file so that TearDown and later tests read the
// scratch copy again.
TEST_F(ConfigManagerTest, PathComesFromTheVariableOnlyWhenSet) {
    EXPECT_EQ(ConfigManager::configPath(), m_scratch.path());
    unsetenv("VTBIO_CONFIG_PATH");
    EXPECT_EQ(ConfigManager::configPath(),
              "/usr/lib/biometric-authentication/drivers/vt209/com.veltrane.vt209.json");
    setenv("VTBIO_CONFIG_PATH", "", 1);
    EXPECT_EQ(ConfigManager::configPath(),
              "/usr/lib/biometric-authentication/drivers/vt209/com.veltrane.vt209.json");
    setenv("VTBIO_CONFIG_PATH", m_scratch.path().c_str(), 1);
}

// getCurConfig(nullptr) is refused before anything else. After the first load the manager keeps
// the same tree object and does not look at the file again. loadConfig(false) returns OK without
// rereading, while loadConfig(true) rereads the file now holding "{}", which lacks every required
// member, and so gives IN_DATA_INVALID.
TEST_F(ConfigManagerTest, TreeIsReadOnceAndKept) {
    DevConfigAll* first = nullptr;
    EXPECT_EQ(manager()->getCurConfig(nullptr), COSRet::ARGUMENTBAD);
    ASSERT_EQ(manager()->getCurConfig(&first), COSRet::OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getJSON(), m_text);
    // A changed file is not looked at again.
    m_scratch.write("{}");
    DevConfigAll* second = nullptr;
    ASSERT_EQ(manager()->getCurConfig(&second), COSRet::OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(manager()->loadConfig(false), COSRet::OK);
    EXPECT_EQ(manager()->loadConfig(true), COSRet::IN_DATA_INVALID);
}

// Once a load fails, the manager holds no tree, so storeConfig has nothing to write and each
// getCurConfig call tries the load again. The result follows the file: missing gives
// FILE_NOT_FOUND, unparsable gives IN_DATA_INVALID, and the restored default text gives OK.
TEST_F(ConfigManagerTest, FailedLoadHoldsNothingAndIsRetried) {
    unlink(m_scratch.path().c_str());
    EXPECT_EQ(manager()->loadConfig(true), COSRet::FILE_NOT_FOUND);
    DevConfigAll* config = nullptr;
    EXPECT_EQ(manager()->getCurConfig(&config), COSRet::FILE_NOT_FOUND);
    EXPECT_EQ(manager()->storeConfig(), COSRet::IN_DATA_INVALID);
    m_scratch.write("{ broken");
    EXPECT_EQ(manager()->getCurConfig(&config), COSRet::IN_DATA_INVALID);
    m_scratch.write(m_text);
    ASSERT_EQ(manager()->getCurConfig(&config), COSRet::OK);
    EXPECT_EQ(config->getUartBaudrate(), 115200u);
}

// readFile reports the size a caller needs, counting the closing NUL: a text of N characters asks
// for N+1. A null buffer, or a buffer one byte short, returns that size through length; the short
// buffer also returns BUFFER_TOO_SMALL.
TEST_F(ConfigManagerTest, ReadFileSizeQueryProtocol) {
    const size_t needed = m_text.size() + 1;
    size_t length = 0;
    EXPECT_EQ(manager()->readFile(nullptr, nullptr), COSRet::ARGUMENTBAD);
    ASSERT_EQ(manager()->readFile(nullptr, &length), COSRet::OK);
    EXPECT_EQ(length, needed);
    // The buffer is filled with 'x' so that finding '\0' after the text proves readFile wrote the
    // terminator itself.
    std::string buffer(needed, 'x');
    length = needed - 1;
    EXPECT_EQ(manager()->readFile(&buffer[0], &length), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(length, needed);
    length = needed;
    ASSERT_EQ(manager()->readFile(&buffer[0], &length), COSRet::OK);
    EXPECT_EQ(buffer.substr(0, m_text.size()), m_text);
    EXPECT_EQ(buffer[m_text.size()], '\0');
}

// appendOpLog changes only the tree in memory. storeConfig writes that tree's getJSON() text to
// the file, and a forced reload then finds exactly one log entry, since the default document has
// none.
TEST_F(ConfigManagerTest, AppendAndStoreWriteTheReprintedDocument) {
    DevConfigAll* config = nullptr;
    ASSERT_EQ(manager()->getCurConfig(&config), COSRet::OK);
    ASSERT_EQ(config->appendOpLog("00AB", "calibrate"), COSRet::OK);
    ASSERT_EQ(manager()->storeConfig(), COSRet::OK);
    EXPECT_EQ(m_scratch.read(), config->getJSON());
    ASSERT_EQ(manager()->loadConfig(true), COSRet::OK);
    ASSERT_EQ(manager()->getCurConfig(&config), COSRet::OK);
    ASSERT_EQ(config->getOpLogCount(), 1u);
    EXPECT_EQ(config->getOpLog(0)->getSN(), "00AB");
    EXPECT_EQ(config->getOpLog(0)->getOperation(), "calibrate");
}

// The file is set to mode 0600 first, so finding 0600 after writeFile shows that the replacement
// keeps the old file's permission bits. One folder entry shows that the write's temporary file was
// renamed or removed.
TEST_F(ConfigManagerTest, WriteReplacesTheFileKeepingItsMode) {
    ASSERT_EQ(chmod(m_scratch.path().c_str(), 0600), 0);
    EXPECT_EQ(manager()->writeFile(nullptr), COSRet::ARGUMENTBAD);
    ASSERT_EQ(manager()->writeFile("{\"a\": 1}"), COSRet::OK);
    EXPECT_EQ(m_scratch.read(), "{\"a\": 1}");
    struct stat st {};
    ASSERT_EQ(stat(m_scratch.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folderEntries(), 1u);  // no temporary file left behind
}

TEST_F(ConfigManagerTest, WriteIntoMissingFolderFails) {
    setenv("VTBIO_CONFIG_PATH", (m_scratch.folder() + "/absent/config.json").c_str(), 1);
    EXPECT_EQ(manager()->writeFile("{}"), COSRet::FILE_NOT_FOUND);
    setenv("VTBIO_CONFIG_PATH", m_scratch.path().c_str(), 1);
}

// A write the file system refuses part way leaves the old document in place,
// whole, and no temporary file.
TEST_F(ConfigManagerTest, RefusedWriteKeepsTheOldDocument) {
    // The document is 64 KiB, well over the 4096-byte size limit set below, so the write must fail
    // part way.
    std::string big(64 * 1024, ' ');
    big[0] = '{';
    big.back() = '}';
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // test process.
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    COSRet code = manager()->writeFile(big.c_str());
    // The limit and the signal handler are restored before any check, so a failing expectation
    // cannot leave them in place for the later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(code, COSRet::DATA_WRITE_ERROR);
    EXPECT_EQ(m_scratch.read(), m_text);
    EXPECT_EQ(folderEntries(), 1u);
}
