/*
 * Runs the plug-in's entry points in process against an emulated fingerprint module, with the
 * service's feature database on a scratch file. SetUp builds a key file with vt209 enabled and a
 * zeroed device record, then configures it from the default document; configure can be called
 * again with another document and frees the previous configuration first. plug creates a module
 * with a given chip id and slot templates and registers it as the test device "fp", replacing any
 * earlier one. storeFeature and storeStorage write feature rows through the service storage API,
 * and featureKeys reads back the (uid, index) pairs. TearDown disconnects, frees the record and
 * reloads an empty configuration, so no state reaches the next test.
 */
#pragma once
// The plug-in's entry points against the emulated module, in process: a
// configured device record, the module behind the DeviceIo test device type,
// and the service's feature database on a scratch file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ConfigManager.h"
#include "DeviceManager.h"
#include "FingerDevice.h"
#include "FpModuleTestDevice.h"
#include "ScratchDatabase.h"
#include "TestConfig.h"
#include "vtbio_database.h"
#include "vtbio_direv.h"

namespace vttest {

constexpr int kUser = 424242;  // no account: the service writes no home file for it

// Fills 32 bytes counting up from first, wrapping past 0xFF; for example, first 0xC0 gives C0, C1
// and so on up to DF.
inline std::array<uint8_t, 32> chipId(uint8_t first) {
    std::array<uint8_t, 32> id{};
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(first + i);
    return id;
}

// Two uppercase hex digits per byte, so 32 bytes give 64 characters; the 3-byte buffer holds both
// digits and the terminator.
inline std::string upperHex(const std::array<uint8_t, 32>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X", b);
        text += digits;
    }
    return text;
}

// A zeroed record whose only set fields are its type (index) and the slot index.
inline _COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_INDEX;
    r.index = index;
    return r;
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_conf = g_key_file_new();
        g_key_file_set_boolean(m_conf, "vt209", "Enable", TRUE);
        // calloc zeroes every field of the record that ops_configure does not set.
        m_dev = static_cast<bio_dev*>(std::calloc(1, sizeof(bio_dev)));
        configure(defaultDocument());
    }
    void TearDown() override {
        // Disconnects the device manager before the record is freed, and frees the driver's
        // configuration only if ops_configure succeeded; writing an empty configuration and
        // reloading it keeps this test's settings from the next test.
        DeviceManager::getInstance()->disconnect();
        if (m_configured) ops_free(m_dev);
        std::free(m_dev);
        g_key_file_free(m_conf);
        m_device.reset();
        m_config.write("");
        ConfigManager::getInstance()->loadConfig(true);
    }

    // Writes the configuration and has the driver read it, as at service start.
    void configure(const Json& doc) {
        m_config.write(print(doc.get()));
        ASSERT_EQ(ConfigManager::getInstance()->loadConfig(true), COSRet::OK);
        // Frees what the previous ops_configure set up before configuring again; m_configured
        // becomes true only after the call returns 0.
        if (m_configured) ops_free(m_dev);
        ASSERT_EQ(ops_configure(m_dev, m_conf), 0);
        m_configured = true;
    }
    void setCOSMember(Json& doc, const char* name, const char* value) {
        // Sets the member on the first element of the support_cos_types array.
        setMember(firstElement(doc.get(), "support_cos_types"), name, value);
    }

    fpemu::FpModule& plug(const std::array<uint8_t, 32>& id,
                          std::map<uint16_t, fpemu::SlotTemplate> templates = {}) {
        fpemu::FpModuleConfig cfg;
        cfg.chipId = id;
        cfg.templates = std::move(templates);
        // A zero re-plug delay, and the old test device is destroyed before the new one registers,
        // so only one device named "fp" exists at a time.
        cfg.reenumerateDelayMs = 0;
        m_device.reset();
        m_module = std::make_shared<fpemu::FpModule>(cfg);
        m_device = std::make_unique<fpemu::FpModuleTestDevice>(m_module, "fp");
        EXPECT_TRUE(m_device->registered());
        return *m_module;
    }
    std::set<uint16_t> slots() const {
        std::set<uint16_t> out;
        for (const auto& entry : m_module->templates()) out.insert(entry.first);
        return out;
    }
    // The driver's connection for the record, or null while nothing is open.
    FingerDevice* connection() const { return static_cast<FingerDevice*>(m_dev->bio_priv); }

    // Stores a feature naming a slot on the module of the given chip id.
    void storeFeature(int uid, int index, size_t slot, const std::array<uint8_t, 32>& serial) {
        _vtbio_finger_storage storage;
        const _COSAPI_FPRecord record = indexRecord(slot);
        // Builds the stored form of a slot-index record tagged with the given chip id, so the
        // feature names that slot on that chip.
        ASSERT_EQ(vtbio_record_2_storage(serial.data(), 0, &record, &storage), COSRet::OK);
        storeStorage(uid, index, storage);
    }
    // Stores a feature whose one sample is the given record.
    void storeStorage(int uid, int index, _vtbio_finger_storage storage) {
        // Base64 of the raw storage struct fills a buffer of VTBIO_STORAGE_TEXT_BUFFER_SIZE; the
        // row is named "finger<index>" and carries that text as its one sample, numbered 1.
        std::vector<char> text(VTBIO_STORAGE_TEXT_BUFFER_SIZE);
        bio_base64_encode(reinterpret_cast<unsigned char*>(&storage), text.data(), sizeof(storage));
        std::string name = "finger" + std::to_string(index);
        feature_info* f = bio_sto_new_feature_info(uid, BioT_FingerPrint, m_name, index, &name[0]);
        f->sample = bio_sto_new_feature_sample(1, text.data());
        sqlite3* db = bio_sto_connect_db();
        ASSERT_EQ(bio_sto_set_feature_info(db, f), 0);
        bio_sto_disconnect_db(db);
        bio_sto_free_feature_info_list(f);
    }
    std::set<std::pair<int, int>> featureKeys() {
        std::set<std::pair<int, int>> out;
        sqlite3* db = bio_sto_connect_db();
        // Collects the (uid, index) pair of each row returned for this driver name and frees the
        // list after copying it.
        feature_info* list = bio_sto_get_feature_info(db, -1, BioT_FingerPrint, m_name, 0, -1);
        bio_sto_disconnect_db(db);
        for (const feature_info* f = list; f; f = f->next) out.emplace(f->uid, f->index);
        bio_sto_free_feature_info_list(list);
        return out;
    }

    ScratchConfig m_config;
    ScratchDatabase m_database;
    GKeyFile* m_conf = nullptr;
    bio_dev* m_dev = nullptr;
    bool m_configured = false;
    // Six bytes hold "vt209" and its terminator; this is the driver name written on, and queried
    // for, each feature row.
    char m_name[6] = "vt209";
    std::shared_ptr<fpemu::FpModule> m_module;
    std::unique_ptr<fpemu::FpModuleTestDevice> m_device;
};

}  // namespace vttest
