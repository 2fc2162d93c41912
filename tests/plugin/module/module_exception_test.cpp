// The service calls the driver's entries from C: whatever the driver's work
// throws (here, the service's database calls, which this executable can make
// throw) ends the entry with its failure result instead of ending the
// service, and the capture is free for the next operation.
#include <dlfcn.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "ModuleFixture.h"

using namespace vttest;

namespace {

// The next call of each throws; cleared once it has.
std::atomic<bool> g_readThrows{false};
std::atomic<bool> g_storeThrows{false};

}  // namespace

extern "C" feature_info* bio_sto_get_feature_info(sqlite3* db, int uid, int biotype, char* driver,
                                                  int first, int last) {
    using Real = feature_info* (*)(sqlite3*, int, int, char*, int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "bio_sto_get_feature_info"));
    if (g_readThrows.exchange(false)) throw std::bad_alloc();
    return real ? real(db, uid, biotype, driver, first, last) : nullptr;
}

extern "C" int bio_sto_set_feature_info(sqlite3* db, feature_info* list) {
    using Real = int (*)(sqlite3*, feature_info*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "bio_sto_set_feature_info"));
    if (g_storeThrows.exchange(false)) throw std::runtime_error("the database went away");
    return real ? real(db, list) : -1;
}

namespace {

class EntryExceptionTest : public ModuleTest {
protected:
    void TearDown() override {
        g_readThrows = false;
        g_storeThrows = false;
        ModuleTest::TearDown();
    }
    void open() {
        plug(chipId(0x61), {{3, {1}}});
        storeFeature(kUser, 0, 3, chipId(0x61));
        ASSERT_EQ(ops_open(m_dev), 0);
    }
    void expectVerifies() {
        m_module->presentFinger(fpemu::good(1));
        EXPECT_EQ(ops_verify(m_dev, ACTION_START, kUser, 0), 0);
        EXPECT_EQ(bio_get_ops_result(m_dev), 300);
    }
};

// Each entry that reads the feature database ends with its failure result
// when the read throws.
TEST_F(EntryExceptionTest, AReadThatThrowsEndsTheEntryWithItsFailure) {
    open();
    struct Case {
        const char* entry;
        int failure;
        std::function<bool(bio_dev*)> failed;  // the entry returned its failure value
    };
    const Case cases[] = {
        {"verify", 302, [](bio_dev* dev) { return ops_verify(dev, ACTION_START, kUser, 0) == -1; }},
        {"identify", 402, [](bio_dev* dev) { return ops_identify(dev, ACTION_START, kUser, 0, -1) == -1; }},
        {"search", 602, [](bio_dev* dev) { return ops_search(dev, ACTION_START, kUser, 0, -1) == nullptr; }},
        {"clean", 701, [](bio_dev* dev) { return ops_clean(dev, ACTION_START, kUser, 0, 0) == -1; }},
        {"feature list", 801,
         [](bio_dev* dev) { return ops_get_feature_list(dev, ACTION_START, kUser, 0, -1) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        g_readThrows = true;
        EXPECT_TRUE(c.failed(m_dev));
        EXPECT_EQ(bio_get_ops_result(m_dev), c.failure);
        EXPECT_FALSE(g_readThrows);
    }
    // Nothing was deleted and the capture is free.
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}}));
    expectVerifies();
}

// The store of a finished enrolment throws inside the enrolment's callback:
// the enrolment fails, and the capture it owned is free again.
TEST_F(EntryExceptionTest, AStoreThatThrowsEndsTheEnrolment) {
    open();
    m_module->presentFingers(std::vector<fpemu::FingerEvent>(m_module->config().pressCount, fpemu::good(2)));
    g_storeThrows = true;
    char name[] = "finger";
    EXPECT_EQ(ops_enroll(m_dev, ACTION_START, kUser, 1, name), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 202);
    EXPECT_FALSE(g_storeThrows);
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}}));
    expectVerifies();
}

}  // namespace
