#pragma once
// The finger operations as the service runs them: the service's own library
// loads the built driver and opens the emulated module on the emulated USB
// bus; the operations go through the library's bio_ops_* calls, a cancel
// through the driver's stop entry point from a second thread. Every change
// of device status, operation result and notification is recorded, with the
// text the driver gives for the notification at that moment.
#include <gtest/gtest.h>

#include <biometric_common.h>
#include <biometric_storage.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FpModuleUsbModel.h"
#include "LightHost.h"
#include "UsbBus.h"

namespace fingerops {

using namespace std::chrono_literals;

// Users without an account: the service writes no home file for them.
constexpr int kUserA = 424242;
constexpr int kUserB = 424243;

// Module commands the tests look for.
constexpr int kCmdEnroll = 0x31;
constexpr int kCmdVerifyList = 0x33;
constexpr int kCmdPoll = 0xF1;
constexpr int kCmdAbort = 0xF2;
constexpr int kCmdChipId = 0xFC;

// Notification ids of the module states and outcomes.
constexpr int kNotifyWaiting = 1032;
constexpr int kNotifyPartial = 1037;
constexpr int kNotifyRedundant = 1040;
constexpr int kNotifyGood = 1041;
constexpr int kNotifyStorageFull = 1043;
constexpr int kNotifyDuplicate = 1094;

inline std::array<uint8_t, 32> chipId() {
    std::array<uint8_t, 32> id{};
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xA0 + i);
    return id;
}

// One change the driver made to the service's status fields.
struct StatusChange {
    int type;  // STATUS_TYPE_DEVICE, _OPERATION or _NOTIFY
    int devStatus;
    int result;
    int notify;
    std::string text;  // the driver's text of the notification, for notify changes
};

// Records what the service's status-changed hook reports for one device.
class StatusLog {
public:
    void attach(bio_dev* dev) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_dev = dev;
        s_current = this;
        dev->ops_status_changed_callback = &StatusLog::changed;
    }
    ~StatusLog() {
        if (s_current == this) s_current = nullptr;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_changes.clear();
    }
    std::vector<StatusChange> changes() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_changes;
    }
    // Notification ids in the order they were set.
    std::vector<int> notifications() const {
        std::vector<int> ids;
        for (const StatusChange& c : changes())
            if (c.type == STATUS_TYPE_NOTIFY) ids.push_back(c.notify);
        return ids;
    }
    bool sawNotify(int id) const {
        const std::vector<int> ids = notifications();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // The progress figures the texts of the accepted presses showed.
    std::vector<int> pressProgress() const {
        std::vector<int> figures;
        for (const StatusChange& c : changes()) {
            int percent = -1;
            if (c.type == STATUS_TYPE_NOTIFY && c.notify == kNotifyGood &&
                std::sscanf(c.text.c_str(), "%d%%", &percent) == 1)
                figures.push_back(percent);
        }
        return figures;
    }
    // Waits until the notification has been set since the last clear.
    bool waitForNotify(int id, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] {
            return std::any_of(m_changes.begin(), m_changes.end(), [&](const StatusChange& c) {
                return c.type == STATUS_TYPE_NOTIFY && c.notify == id;
            });
        });
    }

private:
    static void changed(int, int type) {
        StatusLog* log = s_current;
        if (!log) return;
        bio_dev* dev = log->m_dev;
        StatusChange change{type, bio_get_dev_status(dev), bio_get_ops_result(dev),
                            bio_get_notify_mid(dev), {}};
        if (type == STATUS_TYPE_NOTIFY) {
            const char* text = dev->ops_get_notify_mid_mesg(dev);
            if (text) change.text = text;
        }
        std::lock_guard<std::mutex> lock(log->m_lock);
        log->m_changes.push_back(std::move(change));
        log->m_changed.notify_all();
    }

    static inline StatusLog* s_current = nullptr;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bio_dev* m_dev = nullptr;
    std::vector<StatusChange> m_changes;
};

// Waits until the condition holds, checking every few milliseconds.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A feature the database holds before the service opens the module.
struct StoredFinger {
    int uid;
    int index;
    uint32_t slot;
};

class FingerOps : public ::testing::Test {
protected:
    FingerOps() {
        // The driver stays mapped, as in the service, which keeps its drivers
        // loaded for its whole life.
        m_resident = dlopen(VT_DRIVER_LIBRARY, RTLD_NOW | RTLD_NODELETE);
        m_cfg.chipId = chipId();
        m_cfg.pressCount = 6;
        m_cfg.reenumerateDelayMs = 20;
        // An idle poll waits a little, as the sensor does, so that the
        // driver's poll loop does not spin the test machine.
        m_cfg.pollWaitDelayMs = 3;
        m_doc = vttest::defaultDocument();
        const fpemu::ModuleFamily& family = fpemu::kModuleFamilies[0];
        char ids[128];
        std::snprintf(ids, sizeof(ids), R"([{"vid": "%04x", "pid": "%04x", "description": "VT209"}])",
                      family.vendorId, family.productId);
        vttest::setMember(m_doc.get(), "usb_id_table", ids);
    }
    ~FingerOps() override {
        m_host.reset();
        if (m_resident) dlclose(m_resident);
    }

    // A switch of the configuration's COS-type entry, before start().
    void setCOS(const char* name, const char* value) {
        vttest::setMember(vttest::firstElement(m_doc.get(), "support_cos_types"), name, value);
    }

    // Plugs the module, loads the driver through the service library, stores
    // the features and opens the device as the service does.
    void start(const std::vector<StoredFinger>& fingers = {}) {
        m_scratch.write(vttest::print(m_doc.get()));
        m_module = std::make_shared<fpemu::FpModule>(m_cfg);
        m_model = std::make_shared<fpemu::FpModuleUsbModel>(m_module);
        m_usb = &m_bus.addDevice(m_model->deviceSpec(), m_model);
        m_host = std::make_unique<vttest::LightHost>();
        m_dev = m_host->loadDriver();
        ASSERT_NE(m_dev, nullptr);
        ASSERT_NE(m_host->discoverDevices(), nullptr);
        for (const StoredFinger& f : fingers) storeFinger(f);
        m_log.attach(m_dev);
        ASSERT_EQ(m_dev->ops_open(m_dev), 0);
        m_module->clearCommands();
        m_log.clear();
    }

    int enroll(int uid, int index, const char* name = "finger") {
        std::string copy = name;
        return bio_ops_enroll(m_dev, uid, index, &copy[0]);
    }
    int verify(int uid, int index) { return bio_ops_verify(m_dev, uid, index); }
    int result() const { return bio_get_ops_result(m_dev); }
    int stop() { return m_dev->ops_stop_by_user(m_dev, 5000); }

    // The slot each of this driver's stored features names, by (uid, index).
    std::map<std::pair<int, int>, uint32_t> storedSlots() const {
        std::map<std::pair<int, int>, uint32_t> out;
        sqlite3* db = bio_sto_connect_db();
        feature_info* list = bio_sto_get_feature_info(db, -1, BioT_FingerPrint, m_dev->device_name, 0, -1);
        bio_sto_disconnect_db(db);
        for (const feature_info* f = list; f; f = f->next) {
            std::vector<unsigned char> record(std::strlen(f->sample->data) + 4);
            bio_base64_decode(f->sample->data, record.data());
            out[{f->uid, f->index}] = (uint32_t{record[45]} << 24) | (uint32_t{record[46]} << 16) |
                                      (uint32_t{record[47]} << 8) | record[48];
        }
        bio_sto_free_feature_info_list(list);
        return out;
    }
    std::set<uint16_t> moduleSlots() const {
        std::set<uint16_t> out;
        for (const auto& entry : m_module->templates()) out.insert(entry.first);
        return out;
    }
    std::vector<fpemu::CommandRecord> commandsWith(int code) const {
        std::vector<fpemu::CommandRecord> out;
        for (const fpemu::CommandRecord& c : m_module->commands())
            if (c.code == code) out.push_back(c);
        return out;
    }

    void* m_resident = nullptr;
    fpemu::FpModuleConfig m_cfg;
    vttest::Json m_doc;
    usbemu::UsbBus m_bus;
    vttest::ScratchConfig m_scratch;
    std::shared_ptr<fpemu::FpModule> m_module;
    std::shared_ptr<fpemu::FpModuleUsbModel> m_model;
    usbemu::EmulatedDevice* m_usb = nullptr;
    std::unique_ptr<vttest::LightHost> m_host;
    bio_dev* m_dev = nullptr;
    StatusLog m_log;

private:
    // The sample the driver keeps for a module slot: format 1, a zero word,
    // the module's chip id, type 1, length 4, the slot most significant byte
    // first, zeros up to 30765 bytes; then Base64.
    void storeFinger(const StoredFinger& f) {
        std::vector<uint8_t> record(30765, 0);
        record[0] = 1;
        const std::array<uint8_t, 32> serial = chipId();
        std::memcpy(&record[8], serial.data(), serial.size());
        record[40] = 1;
        record[41] = 4;
        for (int i = 0; i < 4; ++i) record[45 + i] = static_cast<uint8_t>(f.slot >> (24 - 8 * i));
        std::vector<char> text(41021 + 16);
        bio_base64_encode(record.data(), text.data(), static_cast<int>(record.size()));
        std::string name = "finger" + std::to_string(f.index);
        feature_info* info = bio_sto_new_feature_info(f.uid, BioT_FingerPrint, m_dev->device_name,
                                                      f.index, &name[0]);
        info->sample = bio_sto_new_feature_sample(1, text.data());
        sqlite3* db = bio_sto_connect_db();
        ASSERT_EQ(bio_sto_set_feature_info(db, info), 0);
        bio_sto_disconnect_db(db);
        bio_sto_free_feature_info_list(info);
    }
};

}  // namespace fingerops
