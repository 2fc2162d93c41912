/*
 * Each getter of Core first calls step, which writes its name into the shared Journal and fails
 * that one getter with DEV_BUSY when the name equals failAt; otherwise it builds its object.
 * getUserBaseAPI builds a Transport. The API getters go through CommonCore's makeAPI<Transport> or
 * nullAPI, passing a lambda that builds a Dev, FP or Plain<Api>. Every Transport and Tracked
 * object raises Journal::live when built, and lowers it and logs "~name" when destroyed, so a test
 * can read creation order, failures and destruction order from one list. Dev and FP write their
 * arguments into caller-owned DevCalls and FPCalls, or into static fallbacks when none are given.
 */
#pragma once
// A core of the tests' own: a transport and API objects that write what
// happens to them into a journal, a switch that makes one step fail, and
// device and fingerprint objects that record the arguments they receive.
#include <cstdarg>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "BaseAPIEx.h"
#include "COSInstance.h"
#include "CommonCore.h"

namespace fake {

// Shared by the core and every object it makes: events keeps getter names and "~name" deaths in
// the order they happened.
struct Journal {
    std::vector<std::string> events;
    int live = 0;  // transports and API objects alive
    void add(const std::string& event) { events.push_back(event); }
};

// The base API object that getUserBaseAPI hands out; it has no behaviour beyond counting itself in
// live and logging "~transport" when destroyed.
class Transport : public BaseAPIEx {
public:
    explicit Transport(Journal& journal) : m_journal(journal) { ++m_journal.live; }
    ~Transport() override {
        --m_journal.live;
        m_journal.add("~transport");
    }

private:
    Journal& m_journal;
};

// Counts itself alive and names its death in the journal.
class Tracked {
public:
    // The name becomes the death entry with a "~" in front, e.g. "dev" is logged as "~dev".
    Tracked(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) { ++m_journal.live; }
    ~Tracked() {
        --m_journal.live;
        m_journal.add("~" + m_name);
    }
    Journal& journal() const { return m_journal; }

private:
    Journal& m_journal;
    std::string m_name;
};

// What the device object last received.
struct DevCalls {
    // Each Dev call except getSupportedDevInfo overwrites devHandle and devCtx through record;
    // kind is written by both updateCOS and toLoader, so the last of the two wins.
    void* devHandle = nullptr;
    void* devCtx = nullptr;
    uint32_t mask = 0;
    int kind = 0;
    uint32_t value1 = 0, value2 = 0;
    const uint8_t* image = nullptr;
    size_t length = 0;
    COSAPI_ProgressCallback progress = nullptr;
    void* progressArgument = nullptr;
};

class Dev : public DevAPI, public Tracked {
public:
    Dev(Journal& journal, Transport* transport, DevCalls* calls)
        : Tracked(journal, "dev"), m_transport(transport), m_calls(calls) {}
    // Sets no call record, so it leaves the DevCalls untouched.
    COSRet getSupportedDevInfo(uint32_t* mask) override {
        *mask = COSAPI_DEVINFO_SERIALNUMBER;
        return COSRet::OK;
    }
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override {
        record(devHandle, devCtx);
        m_calls->mask = mask;
        // Only firmwareVersion is filled; the other fields of info keep whatever the caller put
        // there.
        info->firmwareVersion = 0x1234;
        return COSRet::OK;
    }
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override {
        record(devHandle, devCtx);
        va_list args;
        // The variadic arguments are read in a fixed order (image, length, progress,
        // progressArgument, kind), so callers must pass exactly these types in this order.
        va_start(args, devCtx);
        m_calls->image = va_arg(args, const uint8_t*);
        m_calls->length = va_arg(args, size_t);
        m_calls->progress = va_arg(args, COSAPI_ProgressCallback);
        m_calls->progressArgument = va_arg(args, void*);
        m_calls->kind = va_arg(args, int);
        va_end(args);
        return COSRet::OK;
    }
    COSRet toLoader(void* devHandle, void* devCtx, ...) override {
        record(devHandle, devCtx);
        va_list args;
        va_start(args, devCtx);
        // Two uint32_t values and then an int, in that order.
        m_calls->value1 = va_arg(args, uint32_t);
        m_calls->value2 = va_arg(args, uint32_t);
        m_calls->kind = va_arg(args, int);
        va_end(args);
        return COSRet::OK;
    }
    // The transport passed in by Core's lambda, so a test can compare it with the object that
    // makeAPI produced.
    Transport* transport() const { return m_transport; }

private:
    void record(void* devHandle, void* devCtx) {
        m_calls->devHandle = devHandle;
        m_calls->devCtx = devCtx;
    }
    Transport* m_transport;
    DevCalls* m_calls;
};

struct FPCalls {
    // Starts as a non-null value, so a getter that stores nullptr can be told apart from one that
    // was never called.
    const _COSAPI_GetFPStatusParam* param = reinterpret_cast<const _COSAPI_GetFPStatusParam*>(1);
    // -1 means set_cert_protect has not run; it then holds 1 or 0.
    int protect = -1;
    // What calibrateFP throws: 0 nothing, 1 std::bad_alloc, 2
    // std::length_error, 3 an int.
    int calibrateThrows = 0;
};

class FP : public FPAPI, public Tracked {
public:
    FP(Journal& journal, FPCalls* calls) : Tracked(journal, "fp"), m_calls(calls) {}
    COSRet getEnrollFPState(void*, void*, const _COSAPI_GetFPStatusParam* param, _COSAPI_FPRecord*) override {
        m_calls->param = param;
        return COSRet::OK;
    }
    COSRet getVerifyFPState(void*, void*, const _COSAPI_GetFPStatusParam* param, _COSAPI_VerifyFPResult*,
                            size_t*) override {
        m_calls->param = param;
        return COSRet::OK;
    }
    COSRet calibrateFP(void*, void*) override {
        // 1, 2 and 3 throw; any other value, including the default 0, returns OK.
        switch (m_calls->calibrateThrows) {
            case 1:
                throw std::bad_alloc();
            case 2:
                throw std::length_error("vector::reserve");
            case 3:
                // An int, which derives from no std::exception.
                throw 7;
            default:
                return COSRet::OK;
        }
    }
    COSRet set_cert_protect(void*, void*, bool protect) override {
        m_calls->protect = protect ? 1 : 0;
        return COSRet::OK;
    }

private:
    FPCalls* m_calls;
};

// Adds Tracked to any API base, so the object is counted and its death logged under the getter's
// name.
template <typename Base>
class Plain : public Base, public Tracked {
public:
    Plain(Journal& journal, const char* name) : Tracked(journal, name) {}
};

// The core: every getter writes its name; `failAt` makes the step of that
// name fail with DEV_BUSY after writing.
class Core : public CommonCore {
public:
    // Every getter name is non-empty, so the default failAt fails no step.
    Core(Journal& journal, std::string failAt = "", DevCalls* devCalls = nullptr, FPCalls* fpCalls = nullptr)
        : CommonCore(194), m_journal(journal), m_failAt(std::move(failAt)), m_devCalls(devCalls), m_fpCalls(fpCalls) {}
    // This body runs before the CommonCore base is destroyed, so "~core" comes before any entry
    // made during that base's destruction.
    ~Core() override { m_journal.add("~core"); }

    COSRet getUserBaseAPI(BaseAPIEx** out) override {
        // The name is logged even when the step fails, so a failing step is always the last entry
        // of the journal.
        if (step("transport")) return COSRet::DEV_BUSY;
        *out = new Transport(m_journal);
        return COSRet::OK;
    }
    COSRet getEWalletAPI(EWalletAPI** out) override { return plain(out, "ewallet"); }
    COSRet getFPAPI(FPAPI** out) override {
        if (step("fp")) return COSRet::DEV_BUSY;
        // The transport argument is ignored; only Dev keeps it.
        return makeAPI<Transport>(out, [&](Transport*) { return new FP(m_journal, &m_fpStore(m_fpCalls)); });
    }
    COSRet getAuthAPI(AuthAPI** out) override { return plain(out, "auth"); }
    COSRet getDevAPI(DevAPI** out) override {
        if (step("dev")) return COSRet::DEV_BUSY;
        return makeAPI<Transport>(
            out, [&](Transport* transport) { return new Dev(m_journal, transport, &m_devStore(m_devCalls)); });
    }
    // skf, disk, reader, reserved, qmxv and spi are logged but go to nullAPI instead of building
    // an object.
    COSRet getSKFAPI(SKFAPI** out) override { return none(out, "skf"); }
    COSRet getDiskAPI(DiskAPI** out) override { return none(out, "disk"); }
    COSRet getTestAPI(TestAPI** out) override { return plain(out, "test"); }
    COSRet getReaderAPI(ReaderAPI** out) override { return none(out, "reader"); }
    COSRet getReservedAPI(void** out) override { return none(out, "reserved"); }
    COSRet getPNVBAPI(PNVBAPI** out) override { return plain(out, "pnvb"); }
    COSRet getTaxAPI(TaxAPI** out) override { return plain(out, "tax"); }
    COSRet getPrinterAPI(PrinterAPI** out) override { return plain(out, "printer"); }
    COSRet getQMXVAPI(QMXVAPI** out) override { return none(out, "qmxv"); }
    COSRet getSPIAPI(SPIAPI** out) override { return none(out, "spi"); }

private:
    // With failAt "dev", the journal ends in "dev", and getDevAPI returns DEV_BUSY without
    // building a Dev.
    bool step(const char* name) {
        m_journal.add(name);
        return m_failAt == name;
    }
    template <typename Api>
    COSRet plain(Api** out, const char* name) {
        if (step(name)) return COSRet::DEV_BUSY;
        return makeAPI<Transport>(out, [&](Transport*) { return new Plain<Api>(m_journal, name); });
    }
    template <typename Api>
    COSRet none(Api** out, const char* name) {
        if (step(name)) return COSRet::DEV_BUSY;
        return nullAPI(out);
    }
    // Objects outlive the core: calls nobody asked to see go to storage of
    // the test program's lifetime.
    static DevCalls& m_devStore(DevCalls* calls) {
        // A function-local static, made on first use and kept until the program ends, so objects
        // that outlive a test still have somewhere to write.
        static DevCalls unwatched;
        return calls != nullptr ? *calls : unwatched;
    }
    static FPCalls& m_fpStore(FPCalls* calls) {
        static FPCalls unwatched;
        return calls != nullptr ? *calls : unwatched;
    }

    // Transport and Tracked objects keep references to this journal and write to it in their
    // destructors, so it must outlive every object the core makes.
    Journal& m_journal;
    std::string m_failAt;
    DevCalls* m_devCalls;
    FPCalls* m_fpCalls;
};

}  // namespace fake
