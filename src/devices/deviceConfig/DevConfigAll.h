#pragma once
// The root of the driver's configuration document. It owns every child object
// and text, and keeps the document text that appends to the operation log
// rewrite.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DevConfigBIOSFinger.h"
#include "DevConfigDriverConfig.h"
#include "DevConfigOpLog.h"
#include "DevConfigSupportCOSType.h"
#include "DevConfigUSBID.h"
#include "JsonObject.h"

enum _devConfigHardwareType : uint8_t {
    DEV_CONFIG_HW_INVALID = 0,
    DEV_CONFIG_HW_USB = 1,
    DEV_CONFIG_HW_UART = 2,
};

class DevConfigAll : public JsonObject {
public:
    DevConfigAll() = default;
    ~DevConfigAll() override = default;

    void clear() override;
    COSRet parseJson(const char* text) override;

    _devConfigHardwareType getHardwareType() const { return m_hwType; }
    size_t getUSBIDTableCount() const { return m_usbIds.size(); }
    DevConfigUSBID* getUSBID(size_t index) const { return m_usbIds.at(index).get(); }
    DevConfigDriverConfig* getDriverConfig() const { return m_driverConfig.get(); }
    size_t getSupportPIDCount() const { return m_supportPids.size(); }
    uint32_t getSupportPID(size_t index) const { return m_supportPids.at(index); }
    size_t getSupportCOSTypeCount() const { return m_cosTypes.size(); }
    DevConfigSupportCOSType* getSupportCOSType(size_t index) const {
        return m_cosTypes.at(index).get();
    }
    // The entry of a COS type, or null when the configuration does not list it.
    const DevConfigSupportCOSType* findSupportCOSType(int32_t cosType) const {
        for (const auto& entry : m_cosTypes) {
            if (entry->getCOSType() == cosType) return entry.get();
        }
        return nullptr;
    }
    // Index 0 is the entry appended last.
    size_t getOpLogCount() const { return m_opLogs.size(); }
    DevConfigOpLog* getOpLog(size_t index) const { return m_opLogs.at(index).get(); }
    uint32_t getUartBaudrate() const { return m_uartBaudrate; }
    size_t getUartPathCount() const { return m_uartPaths.size(); }
    const std::string& getUartPath(size_t index) const { return m_uartPaths.at(index); }
    const DevConfigBIOSFinger* getBiosFingers() const { return &m_biosFingers; }
    // "debug_images": 1 keeps an enciphered copy of every image a
    // match-on-host module captures (for the vendor's analysis); optional,
    // 0 (off) when absent.
    uint8_t getDebugImages() const { return m_debugImages; }

    // Adds an operation-log entry stamped with the local time, first in the
    // list and first in the document's "operation_logs"; the document text is
    // printed anew. The file is written by ConfigManager::storeConfig.
    COSRet appendOpLog(const char* deviceSN, const char* operation);

    static const char* getHwTypeString(_devConfigHardwareType type);
    static _devConfigHardwareType getHwTypeFromString(const char* text);
    // "YYYY-MM-DD hh:mm:ss:mmm" of the current local time; false when the
    // buffer is too small.
    static bool getTimeString(char* buffer, size_t size);

private:
    COSRet readMembers(const cJSON* root);

    _devConfigHardwareType m_hwType = DEV_CONFIG_HW_INVALID;
    std::vector<std::unique_ptr<DevConfigUSBID>> m_usbIds;
    std::unique_ptr<DevConfigDriverConfig> m_driverConfig;
    std::vector<uint32_t> m_supportPids;
    std::vector<std::unique_ptr<DevConfigSupportCOSType>> m_cosTypes;
    std::deque<std::unique_ptr<DevConfigOpLog>> m_opLogs;
    uint32_t m_uartBaudrate = 0;
    std::vector<std::string> m_uartPaths;
    DevConfigBIOSFinger m_biosFingers;
    uint8_t m_debugImages = 0;
};
