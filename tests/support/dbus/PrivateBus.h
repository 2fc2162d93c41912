#pragma once
// A private message bus for the tests of the driver's power-state monitor: a
// dbus-daemon of its own in a scratch folder, with the system-bus address
// variable pointing at it, and test clients of that bus.
#include <dbus/dbus.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vttest {

class PrivateBus {
public:
    PrivateBus();
    // Ends the daemon, removes the folder and restores the variable.
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    const std::string& folder() const { return m_folder; }
    // Kills the daemon now: the bus is gone for every client at once, with
    // no word to any of them.
    void stop();

private:
    std::string m_folder;
    std::string m_address;
    pid_t m_pid = -1;
    std::unique_ptr<class SystemBusAddress> m_variable;
};

// Points the system-bus address variable at the address while it lives.
class SystemBusAddress {
public:
    explicit SystemBusAddress(const std::string& address);
    ~SystemBusAddress();
    SystemBusAddress(const SystemBusAddress&) = delete;
    SystemBusAddress& operator=(const SystemBusAddress&) = delete;

private:
    std::optional<std::string> m_saved;
};

// A client of the private bus, written with the plain blocking calls of the
// bus library.
class BusClient {
public:
    explicit BusClient(const std::string& address);
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    bool connected() const { return m_connection != nullptr; }
    std::string uniqueName() const;
    // Takes the well-known name; true when this client is its primary owner.
    bool own(const char* name);
    // Leaves the bus (its names go with it).
    void leave();

    // The first argument of a login manager signal.
    enum class Arg { None, True, False, Text };
    // Sends org.freedesktop.login1.Manager.<member> from the login manager's
    // object, to every subscriber or, with a destination, to that one.
    bool emitLogin(const char* member, Arg arg, const char* destination = nullptr);

    // The other clients of the bus that belong to this process and are not
    // test clients: the driver's monitors.
    std::vector<std::string> monitors();
    // Waits until the process has this many monitors and each answers a ping.
    bool waitForMonitors(size_t count, std::chrono::milliseconds timeout);
    // Pings every monitor. A peer answers only after it has handled what
    // this client sent it earlier, so the answers mark that point.
    bool pingMonitors(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Runs dbus-send with the arguments and waits until it has left the bus:
    // by then the bus has passed on what it sent.
    bool dbusSend(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    DBusMessage* call(DBusMessage* message, std::chrono::milliseconds timeout);
    std::vector<std::string> listNames();
    bool ofThisProcess(const std::string& name);

    DBusConnection* m_connection = nullptr;
};

}  // namespace vttest
