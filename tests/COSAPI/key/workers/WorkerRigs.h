#pragma once
// The threaded fingerprint classes on each of their links, against the
// emulated key with its sensor: the USB key (FPAPI_SKFAdvUKey), the key on
// a serial module line (FPAPI_SKFAdvSerial) and the key behind a UART
// bridge (FPAPI_SKFAdvUartUKey), whose worker reads the state reports the
// key sends unasked. The rig owns the object under test and ends it before
// the link it runs on.
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BaseAPIEx_SerialFPModule.h"
#include "FPAPI_SKFAdvSerial.h"
#include "FPAPI_SKFAdvUKey.h"
#include "FPAPI_SKFAdvUartUKey.h"
#include "KeyRig.h"
#include "SerialDevice.h"
#include "SerialKeyModel.h"

namespace workertest {

using keytest::Bytes;
using Millis = std::chrono::milliseconds;

enum class Link { USB, Serial, Uart };

inline std::string linkName(Link link) {
    switch (link) {
    case Link::USB:
        return "USB";
    case Link::Serial:
        return "Serial";
    case Link::Uart:
        return "Uart";
    }
    return "?";
}

class WorkerRig {
public:
    virtual ~WorkerRig() {
        for (std::thread& t : m_reporters) t.join();
    }

    FPAPI& fp() { return *m_fp; }
    // Ends the object under test (its workers with it) and makes a new one.
    virtual void renew() = 0;
    void end() { m_fp.reset(); }
    virtual void* dev() = 0;
    virtual void* ctx() = 0;

    // Whether the key reports its state unasked instead of answering state
    // queries.
    virtual bool reports() const { return false; }
    // The key takes `hold` for each of its next `n` state answers: a key
    // that is asked holds each answer to a state query that long; a key
    // that reports sends its next n reports, each `hold` after the one
    // before.
    virtual void slowStates(Millis hold, size_t n) {
        (void)n;
        sensor->holdAnswers(0xF5, 0x00, hold);
    }
    // The key sends these bytes (data || SW1 SW2) unasked, now; only where
    // it reports.
    virtual void sendUnasked(const Bytes& answer) { (void)answer; }

    std::shared_ptr<skemu::SmartKeyCard> card;
    std::shared_ptr<skemu::FingerSensor> sensor;

protected:
    std::unique_ptr<FPAPI> m_fp;
    std::vector<std::thread> m_reporters;
};

template <class Api>
class WbfWorkerRig : public WorkerRig {
public:
    explicit WbfWorkerRig(bool cascade) : m_key(cascade) {
        card = m_key.card;
        sensor = m_key.sensor;
        renew();
    }
    ~WbfWorkerRig() override {
        for (std::thread& t : m_reporters) t.join();
        m_reporters.clear();
        m_fp.reset();
    }

    void renew() override {
        m_fp.reset();
        m_fp.reset(new Api(&m_key.transport));
    }
    void* dev() override { return m_key.dev(); }
    void* ctx() override { return m_key.ctx(); }

    bool reports() const override { return m_key.bridge != nullptr; }
    void slowStates(Millis hold, size_t n) override {
        if (!reports()) return WorkerRig::slowStates(hold, n);
        m_reporters.emplace_back([this, hold, n] {
            for (size_t i = 0; i < n; ++i) {
                std::this_thread::sleep_for(hold);
                sendUnasked(sensor->report());
            }
        });
    }
    void sendUnasked(const Bytes& answer) override {
        for (Bytes& chunk : m_key.bridge->unsolicited(answer)) m_key.model->queueReply(std::move(chunk));
    }

    keytest::WbfKeyRig& key() { return m_key; }

private:
    keytest::WbfKeyRig m_key;
};

// The key on a serial module line: a pseudo-terminal whose far end the
// emulated key serves, opened as the serial device type, no link key.
class SerialWorkerRig : public WorkerRig {
public:
    SerialWorkerRig()
        : m_key(makeKey(this)), m_line(m_pty.master(), m_key) {
        m_ctx.serial = {115200, 0, 3, 0, 0};
        m_ctx.timeoutFlag = 1;
        m_ctx.timeoutMs = 3000;
        DevEnumElement element{};
        element.devType = SERIAL_DEVTYPE;
        std::strncpy(element.devName, m_pty.slavePath().c_str(), sizeof element.devName - 1);
        DeviceIo_Connect_Ex(&element, &m_ctx, &m_handle);
        renew();
    }
    ~SerialWorkerRig() override {
        // The connection goes before the line it runs on.
        m_fp.reset();
        if (m_handle != nullptr) DeviceIo_DisConnect_Ex(m_handle, nullptr);
    }

    void renew() override {
        m_fp.reset();
        m_fp.reset(new FPAPI_SKFAdvSerial(&m_transport));
    }
    void* dev() override { return m_handle; }
    void* ctx() override { return &m_ctx; }

private:
    static constexpr int32_t SERIAL_DEVTYPE = 0x14;

    static std::shared_ptr<skemu::SerialKeyModel> makeKey(SerialWorkerRig* rig) {
        rig->card = std::make_shared<skemu::SmartKeyCard>();
        rig->sensor = std::make_shared<skemu::FingerSensor>();
        rig->card->attachFingerSensor(rig->sensor);
        return std::make_shared<skemu::SerialKeyModel>(rig->card);
    }

    serialemu::PtyPair m_pty;
    std::shared_ptr<skemu::SerialKeyModel> m_key;
    serialemu::SerialDevice m_line;
    BaseAPIEx_SerialFPModule m_transport;
    DevHandle* m_handle = nullptr;
    _cosDeviceContext m_ctx{};
};

inline std::unique_ptr<WorkerRig> makeRig(Link link) {
    switch (link) {
    case Link::USB:
        return std::unique_ptr<WorkerRig>(new WbfWorkerRig<FPAPI_SKFAdvUKey>(false));
    case Link::Serial:
        return std::unique_ptr<WorkerRig>(new SerialWorkerRig);
    case Link::Uart:
        return std::unique_ptr<WorkerRig>(new WbfWorkerRig<FPAPI_SKFAdvUartUKey>(true));
    }
    return nullptr;
}

}  // namespace workertest
