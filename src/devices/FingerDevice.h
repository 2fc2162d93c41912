#pragma once
// The driver's one connection to a fingerprint module: the enumerated device
// it talks to, the facade handle, the module's device information, the
// feature set taken from the configuration, and the flags and named mutexes
// the capture loops share with a cancel from another thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "COSAPIDef.h"
#include "COSReturnCode.h"
#include "DevCommon.h"
#include "fingerDevFeature.h"

struct vtbio_firmware_listener;

class FingerDevice {
public:
    // What the capture loops report. Enrolment: the module state or outcome,
    // the progress in percent and, in the completion call only, the new
    // finger. Verification: the state or outcome, 1 when the call carries the
    // outcome, and the matched records in the successful final call only.
    // The loops ignore what the callbacks return.
    using EnrollCallback = int (*)(int status, size_t progress, const _COSAPI_FPRecord* record,
                                   void* userData);
    using VerifyCallback = int (*)(int status, uint8_t final, const _COSAPI_VerifyFPResult* results,
                                   size_t count, void* userData);

    // One finger operation of the service (an enrolment, verification,
    // identification or search), from the moment its entry point has the
    // connection until it returns. A stop that comes at any moment in between
    // ends it as stopped: the operation looks for the stop at each of its
    // steps, reading candidates and starting the capture included, and the
    // stop returns once the operation has ended. The capture loops open one
    // of their own when their caller has none on this thread.
    class Operation {
    public:
        explicit Operation(FingerDevice& device);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        // A stop has been asked for since the operation began.
        bool stopped() const;

    private:
        struct State;
        friend class FingerDevice;
        FingerDevice& m_device;
        // Null when an operation of the same thread already runs on the
        // connection: the outer one answers for both.
        std::shared_ptr<State> m_state;
    };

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

    // Enrols a finger into the lowest free slot of the driver's range; 0 when
    // the module finished the enrolment.
    COSRet enroll(EnrollCallback callback, void* userData);
    COSRet startEnroll(EnrollCallback callback, void* userData);
    COSRet getEnrollStatus(EnrollCallback callback, void* userData);
    // The first press of an enrolment, checked against the stored fingers
    // (candidates) or, without any, taken by a module enrolment of its own.
    COSRet verify_before_enroll(const _COSAPI_FPRecord* candidates, size_t count,
                                EnrollCallback callback, void* userData);
    // Cancels the running enrolment or verification and returns once it has
    // ended; with nothing running, tells the module to stop and returns at
    // once.
    COSRet stopEnroll();
    // Whether the operation this thread runs on the connection has been
    // asked to stop.
    bool stopRequested() const;
    // The gate of every poll: gives way to a cancel (go false) or a list
    // reader, and waits while the system sleeps.
    COSRet loop_condition(bool& go);

    // Follows the login manager's sleep and shutdown signals on the system
    // bus and holds the capture loops while the machine prepares to sleep or
    // to shut down. Each open connection runs it on a thread of its own; it
    // returns when the connection closes or the bus goes away (0), or when it
    // cannot subscribe (UNKOWN).
    COSRet power_state_monitor();

    // Captures a finger and matches it against the candidates, allowing
    // badImageLimit bad images; 0 on a match.
    COSRet verify(const _COSAPI_FPRecord* candidates, size_t count, size_t badImageLimit,
                  VerifyCallback callback, void* userData);
    COSRet getVerifyStatus(const _COSAPI_FPRecord* candidates, size_t count, size_t badImageLimit,
                           VerifyCallback callback, void* userData);
    // The capture check of verify and a cancel, for a caller that starts and
    // stops verifications apart.
    COSRet startVerify(const _COSAPI_FPRecord* candidates, size_t count, size_t badImageLimit,
                       VerifyCallback callback, void* userData);
    COSRet stopVerify();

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
    bool isConnected() const { return m_connected.load() != 0; }
    bool isOPEnroll() const { return m_opEnroll.load(); }
    size_t getEnrollProgress() const { return m_enrollProgress.load(); }
    bool needSync() const { return m_needSync.load(); }
    void setNeedSync(bool value) { m_needSync.store(value); }
    bool isSleeping() const { return m_sleeping.load(); }

private:
    // Pieces the capture loops share.
    COSRet readModuleSlots(_COSAPI_FPRecord* records, size_t& count,
                           _cosDeviceContext* context = nullptr);
    COSRet findEnrollSlot(const _COSAPI_FPRecord* records, size_t count, size_t& slot);
    COSRet startModuleEnroll(size_t slot);
    COSRet pollEnroll(EnrollCallback callback, void* userData, size_t pressesSeen,
                      bool untilFirstPress, _COSAPI_FPRecord* poll);
    COSRet sendVerify(const _COSAPI_VerifyFPMessage* message, bool abortFirst);
    // Polls a started verification until it leaves the capture states. Each
    // new bad image goes to onBadImage, which returns false to end the poll
    // as no match; linkLost tells that the link stayed down after reconnects.
    // Each link failure gets its own reconnects, or, with sharedReconnects,
    // all of them draw on that one count.
    COSRet pollVerify(const _COSAPI_VerifyFPMessage* message, _COSAPI_VerifyFPResult* results,
                      size_t& resultCount, bool& linkLost,
                      const std::function<bool(COSRet state)>& onBadImage,
                      size_t* sharedReconnects = nullptr);
    // Forced reconnects until one succeeds or `used` reaches `budget`. A
    // stoppable reconnect gives up with DEV_OP_CANCEL before an attempt once
    // the operation has been asked to stop.
    COSRet reconnect(size_t& used, size_t budget, COSRet reason, bool duringPoll,
                     bool stoppable = true);
    COSRet stopCapture(const char* aborting, const char* aborted);
    // Tells the module to stop, with the abort mutex held; CONNECT_FAIL when
    // the connection is closed.
    COSRet abortModule(const char* aborting, const char* aborted);
    // Marks every operation running on the connection as stopped and gives
    // those of other threads, which the stop then waits for.
    std::vector<std::shared_ptr<Operation::State>> markOperationsStopped();
    void waitOperationsEnded(const std::vector<std::shared_ptr<Operation::State>>& marked);
    // After an enrolment that failed or was cancelled once the module had
    // started it: deletes every slot the module filled since it began, with
    // a few reconnects; when that cannot be done, the next open reconciles.
    COSRet releaseUnfinishedEnroll();
    COSRet deleteNewSlots(_cosDeviceContext& context);
    size_t progressAfter(size_t presses) const;
    // The monitor's thread, started with each connection and stopped with
    // it; powerMonitorPause waits one pass and tells whether to go on.
    void startPowerMonitor();
    void stopPowerMonitor();
    bool powerMonitorPause();

    void* m_opMutex = nullptr;
    void* m_getListMutex = nullptr;
    void* m_abortMutex = nullptr;
    uint8_t m_valid = 0;
    _COSAPI_ENUM_ELEMENT m_element{};
    _COSAPIContext* m_handle = nullptr;
    _COSAPI_DevInfo m_devInfo{};
    fingerDevFeature m_feature{};
    // The facade connection is open; read by a cancel on another thread.
    std::atomic<uint8_t> m_connected{0};
    // Held while the handle is closed or replaced, and by a cancel while it
    // sends on the handle: a connect on another thread (an open that checks
    // the connection) never closes the handle under the cancel.
    std::mutex m_handleMutex;
    // Set and read by the service's threads while a capture runs.
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_waitGetList{false};
    std::atomic<bool> m_captureStarted{false};
    std::atomic<bool> m_opEnroll{false};
    std::atomic<size_t> m_enrollProgress{0};
    std::atomic<bool> m_needSync{false};
    // Written by the power-state monitor's thread only.
    std::atomic<bool> m_sleeping{false};
    // The operations running on the connection, one per thread at most.
    mutable std::mutex m_operationsMutex;
    std::condition_variable m_operationEnded;
    std::vector<std::shared_ptr<Operation::State>> m_operations;
    std::thread m_powerMonitor;
    std::mutex m_powerMonitorMutex;
    std::condition_variable m_powerMonitorWake;
    bool m_powerMonitorStop = false;
    // The module's slots when the running enrolment started, known from the
    // start of the module enrolment to the end of its poll.
    std::vector<size_t> m_slotsBeforeEnroll;
    bool m_enrollSlotsKnown = false;
};
