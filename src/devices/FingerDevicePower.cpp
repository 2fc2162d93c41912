// The power-state monitor of a connection. While the machine prepares to
// sleep or to shut down, the capture loops stop polling the module (they wait
// in loop_condition, where a cancel still ends them) and go on once the login
// manager tells that the machine is awake again.
//
// The monitor keeps a system-bus connection of its own: it takes no message
// meant for another user of the bus in the host process, and the bus going
// away does not end the process. It works the connection without blocking, a
// pass every 64 ms, so that closing the module's connection stops it at once
// whatever state the bus is in.
//
// Any client of the system bus may send a signal that carries the login
// manager's interface and member names, and a believed one would hold every
// enrolment and verification. So the monitor believes only the current owner
// of the login manager's bus name: its match rules name that sender, and each
// signal's sender is compared with the owner the bus reported.
#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "FingerDevice.h"
#include "vtbio_log.h"

namespace {

constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kLoginName[] = "org.freedesktop.login1";
constexpr char kLoginManager[] = "org.freedesktop.login1.Manager";
constexpr char kSleepSignal[] = "PrepareForSleep";
constexpr char kShutdownSignal[] = "PrepareForShutdown";
constexpr char kOwnerRule[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.login1'";
constexpr char kSleepRule[] =
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
    "member='PrepareForSleep'";
constexpr char kShutdownRule[] =
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
    "member='PrepareForShutdown'";
constexpr char kSystemBusVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr char kSystemBusDefault[] = "unix:path=/var/run/dbus/system_bus_socket";
// How long a sleep or wake signal may wait before the loops hear of it, and
// how long a stop may wait for the monitor.
constexpr std::chrono::milliseconds kPass{64};

class BusError {
public:
    BusError() { dbus_error_init(&m_error); }
    ~BusError() { dbus_error_free(&m_error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &m_error; }
    bool isSet() const { return dbus_error_is_set(&m_error); }
    const char* message() const { return m_error.message ? m_error.message : m_error.name; }

private:
    DBusError m_error;
};

struct PrivateConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using PrivateConnection = std::unique_ptr<DBusConnection, PrivateConnectionClose>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The first argument of a message when it is a boolean.
bool booleanArgument(DBusMessage* message, bool& value) {
    DBusMessageIter args;
    if (!dbus_message_iter_init(message, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_BOOLEAN)
        return false;
    dbus_bool_t raw = FALSE;
    dbus_message_iter_get_basic(&args, &raw);
    value = raw != FALSE;
    return true;
}

// The subscription and the signals on one bus connection. The requests of
// the subscription are sent at once and answered in order by the bus; their
// replies are matched here, so nothing waits for the bus.
class LoginWatch {
public:
    enum class State { Subscribing, Listening, Failed, Closed };

    LoginWatch(DBusConnection* connection, std::atomic<bool>& sleeping)
        : m_connection(connection), m_sleeping(sleeping) {}
    ~LoginWatch() {
        if (m_filtered) dbus_connection_remove_filter(m_connection, &LoginWatch::filter, this);
    }
    LoginWatch(const LoginWatch&) = delete;
    LoginWatch& operator=(const LoginWatch&) = delete;

    // The owner is tracked before it is asked for, and asked for before the
    // login manager's signals are subscribed, so that no believed signal
    // comes before the owner is known.
    bool subscribe() {
        m_filtered = dbus_connection_add_filter(m_connection, &LoginWatch::filter, this, nullptr);
        return m_filtered && call("Hello", nullptr, Step::Hello) && call("AddMatch", kOwnerRule, Step::Match) &&
               call("GetNameOwner", kLoginName, Step::Owner) && call("AddMatch", kSleepRule, Step::Match) &&
               call("AddMatch", kShutdownRule, Step::Match);
    }
    State state() const { return m_state; }
    void closed() {
        if (m_state != State::Failed) m_state = State::Closed;
    }

private:
    enum class Step { Hello, Match, Owner };
    struct Request {
        dbus_uint32_t serial;
        Step step;
    };

    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* self) {
        return static_cast<LoginWatch*>(self)->onMessage(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                                  : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    bool call(const char* method, const char* argument, Step step) {
        Message message(dbus_message_new_method_call(kBusName, kBusPath, kBusName, method));
        if (!message) return false;
        if (argument && !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID))
            return false;
        dbus_uint32_t serial = 0;
        if (!dbus_connection_send(m_connection, message.get(), &serial)) return false;
        m_pending.push_back({serial, step});
        return true;
    }

    // True when the message was the monitor's own business.
    bool onMessage(DBusMessage* message) {
        const int type = dbus_message_get_type(message);
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR)
            return onReply(message);
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            closed();
            return true;
        }
        // NameOwnerChanged is believed only from the bus itself, whose name
        // no client can own.
        if (dbus_message_is_signal(message, kBusName, "NameOwnerChanged") &&
            dbus_message_has_sender(message, kBusName))
            return onOwnerChanged(message);
        if (dbus_message_is_signal(message, kLoginManager, kSleepSignal)) return onPrepare(message, m_sleep);
        if (dbus_message_is_signal(message, kLoginManager, kShutdownSignal))
            return onPrepare(message, m_shutdown);
        return false;
    }

    bool onReply(DBusMessage* message) {
        const dbus_uint32_t serial = dbus_message_get_reply_serial(message);
        auto request = m_pending.begin();
        while (request != m_pending.end() && request->serial != serial) ++request;
        if (request == m_pending.end()) return false;
        const Step step = request->step;
        m_pending.erase(request);

        BusError error;
        if (dbus_set_error_from_message(error.get(), message)) {
            if (step == Step::Hello) {
                VTBIO_LOG("Connection Error (%s)\n", error.message());
                m_state = State::Failed;
            } else if (step == Step::Match) {
                VTBIO_LOG("Match Error (%s)\n", error.message());
                m_state = State::Failed;
            } else {
                // No login manager on the bus now; its arrival is tracked.
                setOwner("");
            }
        } else if (step == Step::Owner) {
            const char* owner = nullptr;
            if (dbus_message_get_args(message, error.get(), DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID))
                setOwner(owner);
        }
        if (m_state == State::Subscribing && m_pending.empty()) {
            VTBIO_LOG("Listening for sleep signals...\n");
            m_state = State::Listening;
        }
        return true;
    }

    bool onOwnerChanged(DBusMessage* message) {
        BusError error;
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (!dbus_message_get_args(message, error.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                   DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) ||
            std::string(name) != kLoginName)
            return false;
        setOwner(newOwner);
        return true;
    }

    // A login manager that leaves cannot tell the wake any more: what it
    // announced no longer holds the loops.
    void setOwner(const char* owner) {
        if (m_owner == owner) return;
        VTBIO_LOG("login manager on the bus: %s", *owner ? owner : "none");
        m_owner = owner;
        m_sleep = false;
        m_shutdown = false;
        m_sleeping = false;
    }

    // A PrepareForSleep or PrepareForShutdown signal: true while the machine
    // prepares, false once it woke or the shutdown was called off.
    bool onPrepare(DBusMessage* message, bool& held) {
        const char* sender = dbus_message_get_sender(message);
        if (m_owner.empty() || !sender || m_owner != sender) {
            VTBIO_LOG("ignoring %s from %s: not the login manager", dbus_message_get_member(message),
                      sender ? sender : "an unnamed sender");
            return true;
        }
        bool active = false;
        if (!booleanArgument(message, active)) return true;
        if (&held == &m_sleep)
            VTBIO_LOG("%s", active ? "System is going to sleep...\n" : "System is waking up...\n");
        else
            VTBIO_LOG("%s", active ? "System is going to shudown...\n" : "System is not going to shut down...\n");
        held = active;
        m_sleeping = m_sleep || m_shutdown;
        return true;
    }

    DBusConnection* m_connection;
    std::atomic<bool>& m_sleeping;
    bool m_filtered = false;
    State m_state = State::Subscribing;
    std::vector<Request> m_pending;
    std::string m_owner;  // the login manager's unique name; empty: none
    bool m_sleep = false;
    bool m_shutdown = false;
};

}  // namespace

COSRet FingerDevice::power_state_monitor() {
    VTBIO_TRACE(code);
    dbus_threads_init_default();
    const char* address = secure_getenv(kSystemBusVariable);
    if (!address || !*address) address = kSystemBusDefault;

    BusError error;
    PrivateConnection connection(dbus_connection_open_private(address, error.get()));
    if (error.isSet()) {
        VTBIO_LOG("Connection Error (%s)\n", error.message());
        return code = COSRet::UNKOWN;
    }
    if (!connection) {
        VTBIO_LOG("Failed to connect to the D-Bus daemon.\n");
        return code = COSRet::UNKOWN;
    }
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);

    {
        LoginWatch watch(connection.get(), m_sleeping);
        if (!watch.subscribe()) {
            VTBIO_LOG("Failed to connect to the D-Bus daemon.\n");
            code = COSRet::UNKOWN;
        }
        while (code == COSRet::OK) {
            const bool open = dbus_connection_read_write(connection.get(), 0);
            while (dbus_connection_dispatch(connection.get()) == DBUS_DISPATCH_DATA_REMAINS) {
            }
            if (!open) watch.closed();
            if (watch.state() == LoginWatch::State::Failed) {
                code = COSRet::UNKOWN;
            } else if (watch.state() == LoginWatch::State::Closed) {
                VTBIO_LOG("system bus closed, power-state monitor ends");
                break;
            } else if (!powerMonitorPause()) {
                break;
            }
        }
    }
    // Nothing tells the loops of a wake any more: they no longer wait.
    m_sleeping = false;
    return code;
}

bool FingerDevice::powerMonitorPause() {
    std::unique_lock<std::mutex> lock(m_powerMonitorMutex);
    return !m_powerMonitorWake.wait_for(lock, kPass, [this] { return m_powerMonitorStop; });
}

void FingerDevice::startPowerMonitor() {
    if (m_powerMonitor.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_powerMonitorMutex);
        m_powerMonitorStop = false;
    }
    try {
        m_powerMonitor = std::thread([this] { power_state_monitor(); });
    } catch (const std::system_error& e) {
        VTBIO_LOG("power-state monitor not started: %s", e.what());
    }
}

void FingerDevice::stopPowerMonitor() {
    if (!m_powerMonitor.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_powerMonitorMutex);
        m_powerMonitorStop = true;
    }
    m_powerMonitorWake.notify_all();
    m_powerMonitor.join();
}
