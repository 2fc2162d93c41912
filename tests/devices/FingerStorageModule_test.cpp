// The record files reconciled with the list of an emulated module, read
// through a facade connection of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "FingerStorage.h"
#include "FpModuleTestDevice.h"
#include "ScratchStorage.h"

namespace fs = std::filesystem;

namespace {

// The first serial byte that sameModule checks; store() fills the serial with consecutive bytes
// from this value, so 0x10 gives 0x10, 0x11, 0x12 and onward.
constexpr uint8_t kThisModule = 0x10;
constexpr uint8_t kOtherModule = 0x50;

// Builds the file record that FingerStorage makes from an index record at the given slot, so the
// fixture can store it and ValidStores can compare stored bytes with it.
_vt_store_data store(size_t slot, const char* name, uint8_t serialFirst) {
    _COSAPI_DevInfo info{};
    for (size_t i = 0; i < sizeof(info.pbSerialNumber); ++i)
        info.pbSerialNumber[i] = static_cast<uint8_t>(serialFirst + i);
    _COSAPI_FPRecord record{};
    record.type = COSAPI_FPDATA_INDEX;
    record.index = slot;
    _vt_store_data out{};
    EXPECT_EQ(FingerStorage::fpRecord2StoreData(&info, name, &record, &out), COSRet::OK);
    return out;
}

// Files of this module only take part.
COSRet sameModule(const _vt_store_data* stored, void*) {
    // Only byte 0 of the serial decides. Any other code makes reconciliation pass the file by: it
    // is neither given nor deleted, as the file of slot 9 shows.
    return stored->serial[0] == kThisModule ? COSRet::OK : COSRet::DEV_DATA_NOT_FOUND;
}

class ReconciledFiles : public ::testing::Test {
protected:
    // The emulated module holds templates at slots 3 and 5. The fixture connects to it through the
    // API, then stores four files for the name "erin".
    void SetUp() override {
        fpemu::FpModuleConfig cfg;
        cfg.templates = {{3, {1}}, {5, {2}}};
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        m_device = std::make_unique<fpemu::FpModuleTestDevice>(m_module, "records");
        ASSERT_TRUE(m_device->registered());
        size_t count = 0;
        // The first call, with no buffer, only fills count; the second fills the elements.
        ASSERT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &count), COSRet::OK);
        std::vector<_COSAPI_ENUM_ELEMENT> elements(count);
        ASSERT_EQ(COSAPI_EnumDevice(nullptr, elements.data(), &count), COSRet::OK);
        for (size_t i = 0; i < count && !m_handle; ++i) {
            // Other devices may enumerate too, so the name picks the one registered here; the loop
            // stops once a handle is set.
            if (std::strcmp(elements[i].devName, m_device->element().devName) == 0) {
                ASSERT_EQ(COSAPI_Connect(&elements[i], nullptr, &m_handle), COSRet::OK);
            }
        }
        ASSERT_NE(m_handle, nullptr);

        // Slots 3 and 5 are on the module; 7 has left it; 9 belongs to
        // another module.
        for (const _vt_store_data& record :
             {store(3, "thumb", kThisModule), store(7, "index", kThisModule), store(9, "thumb", kOtherModule),
              store(5, "index", kThisModule)})
            ASSERT_EQ(FingerStorage::storeFinger("erin", &record), COSRet::OK);
    }
    // Disconnects while the device behind the handle still exists. m_storage is destroyed after
    // both and removes the files last.
    void TearDown() override {
        if (m_handle) COSAPI_DisConnect(m_handle, nullptr);
        m_device.reset();
    }
    // root() ends in '/', so plain concatenation gives erin's folder.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(m_storage.root() + "erin"))
            out.insert(e.path().filename().string());
        return out;
    }

    // Built before SetUp runs, so the storage variable already points into the scratch folder when
    // storeFinger writes there.
    ScratchStorage m_storage;
    std::shared_ptr<fpemu::FpModule> m_module;
    std::unique_ptr<fpemu::FpModuleTestDevice> m_device;
    _COSAPIContext* m_handle = nullptr;
};

}  // namespace

// The files the module backs give its records; the file of this module whose
// finger left it is deleted; another module's file is neither given nor
// deleted.
TEST_F(ReconciledFiles, ValidRecords) {
    size_t count = 0;
    // A null buffer asks only for the count, yet reconciliation still runs: the file of slot 7 is
    // deleted on this call.
    ASSERT_EQ(FingerStorage::getValidRecords("erin", m_handle, COSAPI_FPDATA_INDEX, nullptr, &count, sameModule,
                                             nullptr, nullptr),
              COSRet::OK);
    EXPECT_EQ(count, 2u);
    // storeFinger put slot 3 in file 0, slot 7 in 1, slot 9 in 2 and slot 5 in 3. File 1 is gone
    // and the others keep their numbers, with no renumbering.
    EXPECT_EQ(files(), (std::set<std::string>{"0", "2", "3"}));

    _COSAPI_FPRecord* records = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(2, &records), COSRet::OK);
    count = 1;
    // A count of 1 for two valid records gives BUFFER_TOO_SMALL and writes back the count needed.
    EXPECT_EQ(FingerStorage::getValidRecords("erin", m_handle, COSAPI_FPDATA_INDEX, records, &count, sameModule,
                                             nullptr, nullptr),
              COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(FingerStorage::getValidRecords("erin", m_handle, COSAPI_FPDATA_INDEX, records, &count, sameModule,
                                             nullptr, nullptr),
              COSRet::OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records[0].type, COSAPI_FPDATA_INDEX);
    // Records come in file number order: file 0 holds slot 3 and file 3 holds slot 5.
    EXPECT_EQ(records[0].index, 3u);
    EXPECT_EQ(records[1].index, 5u);

    // Only the files with the record name.
    count = 2;
    // The last argument keeps only files whose record name matches. Of the two left, only slot 5
    // was stored as "index".
    ASSERT_EQ(FingerStorage::getValidRecords("erin", m_handle, COSAPI_FPDATA_INDEX, records, &count, sameModule,
                                             nullptr, "index"),
              COSRet::OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].index, 5u);
    COSAPI_DeleteFPRecord(records, 2);

    // A null filter is refused.
    EXPECT_EQ(FingerStorage::getValidRecords("erin", m_handle, COSAPI_FPDATA_INDEX, nullptr, &count, nullptr,
                                             nullptr, nullptr),
              COSRet::ARGUMENTBAD);
    // A name that climbs out of the storage folder is refused.
    EXPECT_EQ(FingerStorage::getValidRecords("../erin", m_handle, COSAPI_FPDATA_INDEX, nullptr, &count, sameModule,
                                             nullptr, nullptr),
              COSRet::IN_DATA_INVALID);
}

TEST_F(ReconciledFiles, ValidStores) {
    std::vector<_vt_store_data> stores(3);
    size_t count = stores.size();
    ASSERT_EQ(FingerStorage::getValidStores("erin", m_handle, COSAPI_FPDATA_INDEX, stores.data(), &count,
                                            sameModule, nullptr, nullptr),
              COSRet::OK);
    ASSERT_EQ(count, 2u);
    const _vt_store_data three = store(3, "thumb", kThisModule);
    const _vt_store_data five = store(5, "index", kThisModule);
    // The stored file records come back whole, so they match byte for byte what store() builds for
    // the same slot, name and serial.
    EXPECT_EQ(std::memcmp(&stores[0], &three, sizeof(three)), 0);
    EXPECT_EQ(std::memcmp(&stores[1], &five, sizeof(five)), 0);
    EXPECT_EQ(files(), (std::set<std::string>{"0", "2", "3"}));

    // An empty module: every file of this module goes, the other stays.
    m_module->eraseTemplate(3);
    m_module->eraseTemplate(5);
    count = stores.size();
    ASSERT_EQ(FingerStorage::getValidStores("erin", m_handle, COSAPI_FPDATA_INDEX, stores.data(), &count,
                                            sameModule, nullptr, nullptr),
              COSRet::OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(files(), std::set<std::string>{"2"});
}
