#pragma once
// The driver's one connection to a fingerprint module: the enumerated device
// it talks to, the facade handle, the module's device information, the
// feature set taken from the configuration, and the flags and named mutexes
// the capture loops share with a cancel from another thread.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"
#include "DevCommon.h"
#include "fingerDevFeature.h"

struct vtbio_firmware_listener;

class FingerDevice {
public:
    explicit FingerDevice(const _COSAPI_ENUM_ELEMENT* element);
    ~FingerDevice();
    FingerDevice(const FingerDevice&) = delete;
    FingerDevice& operator=(const FingerDevice&) = delete;

    // The supported devices among those enumerated; a null out asks for the
    // number.
    static COSRet enumDevice(_COSAPI_ENUM_ELEMENT* out, size_t* count);
    static COSRet getDeviceContext(_cosDeviceContext* context);
    static COSRet checkDeviceSupported(const _COSAPI_DevInfo* info);
    static COSRet getFeature(_COSAPI_COSTYPE cosType, const _COSAPI_DevInfo* info,
                             fingerDevFeature* feature);
    // The firmware check that runs before every new connection; it may name a
    // re-enumerated device in element. The listener (may be null) hears the
    // steps of an update.
    static COSRet try_update_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                      const vtbio_firmware_listener* listener = nullptr);
    // The download through the sensor's raw boot loader; nothing calls it.
    static COSRet try_download_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                        const vtbio_firmware_listener* listener = nullptr);
    // The version rules of the firmware check (see vtbio_firmware.h).
    static bool check_need_update(const char* targetVersion, const char* moduleVersion);
    static bool is_to_loader_new_version(const char* moduleVersion);
    static int parse_ver_string(const char* text, uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* build);

    // Opens the connection, or checks that an open one still answers
    // (alreadyConnected 1). force closes an open connection first. The
    // listener (may be null) hears the steps of a firmware update.
    COSRet connect(uint8_t& alreadyConnected, uint8_t force,
                   const vtbio_firmware_listener* firmwareListener = nullptr);
    COSRet disconnect();

    // The module's records in the driver's slot range; free with freeFPList.
    COSRet getFPList(_COSAPI_FPRecord** list, size_t* count);
    COSRet deleteFPList(const _COSAPI_FPRecord* records, size_t count);
    COSRet calibrate();

    static COSRet freeFPList(_COSAPI_FPRecord* records, size_t count);
    static COSRet newFPList(size_t count, _COSAPI_FPRecord** list);
    // Type 1: the index is the first four bytes, most significant first;
    // any other type: a template record holding a copy of the bytes.
    static COSRet newFPRecord(_COSAPI_FPDataType type, const uint8_t* bytes, size_t length,
                              _COSAPI_FPRecord** record);
    static COSRet newFPRecord(size_t index, _COSAPI_FPRecord** record);
    static COSRet freeFPRecord(_COSAPI_FPRecord* record);
    static COSRet copyFPRecord(const _COSAPI_FPRecord* source, _COSAPI_FPRecord* destination);
    static COSRet isFingerIdentical(const _COSAPI_FPRecord* a, const _COSAPI_FPRecord* b);
    static COSRet printFPRecords(const _COSAPI_FPRecord* records, size_t count);

    const _COSAPI_DevInfo& getDevInfo() const { return m_devInfo; }
    const fingerDevFeature& getDevFeature() const { return m_feature; }
    const _COSAPI_ENUM_ELEMENT& getElement() const { return m_element; }
    bool isValid() const { return m_valid != 0; }
    bool isConnected() const { return m_connected != 0; }
    bool isOPEnroll() const { return m_opEnroll.load(); }
    size_t getEnrollProgress() const { return m_enrollProgress.load(); }
    bool needSync() const { return m_needSync.load(); }
    void setNeedSync(bool value) { m_needSync.store(value); }

private:
    void* m_opMutex = nullptr;
    void* m_getListMutex = nullptr;
    void* m_abortMutex = nullptr;
    uint8_t m_valid = 0;
    _COSAPI_ENUM_ELEMENT m_element{};
    _COSAPIContext* m_handle = nullptr;
    _COSAPI_DevInfo m_devInfo{};
    fingerDevFeature m_feature{};
    uint8_t m_connected = 0;
    // Set and read by the service's threads while a capture runs.
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_waitGetList{false};
    std::atomic<bool> m_captureStarted{false};
    std::atomic<bool> m_opEnroll{false};
    std::atomic<size_t> m_enrollProgress{0};
    std::atomic<bool> m_needSync{false};
    std::atomic<bool> m_sleeping{false};
};
