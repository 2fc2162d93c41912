/*
 * Runs a private dbus-daemon for tests, points DBUS_SYSTEM_BUS_ADDRESS at it, and connects test
 * clients to it. PrivateBus writes a permissive bus configuration into a scratch folder, forks the
 * daemon and reads the address the daemon prints on descriptor 3. It then sets the variable
 * through SystemBusAddress, which restores the earlier value when destroyed. Every BusClient
 * records its unique name in g_clients, so monitors() can pick out the other connections of this
 * process. dbusSend runs the dbus-send tool and waits until its connection has arrived and left.
 */
#include "PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace vttest {

namespace {

constexpr char kVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr char kBus[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";

// Unique names of the test clients, which monitors() leaves out.
std::mutex g_clientsMutex;
// Changed from the constructor, leave() and monitors(), possibly on different threads, hence the
// mutex.
std::set<std::string> g_clients;

struct Unref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// The argv pointers point into args and are valid only while args lives. posix_spawnp searches
// PATH for argv[0]. The result is -1 if spawning fails.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Tries each PATH folder in order and returns the first executable match. With "/a:/b" it tries
// /a/dbus-daemon and then /b/dbus-daemon. An empty element yields "/program". It returns "" when
// nothing matches.
std::string onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // For the last folder, find returns npos, which the min clamps to the string's end.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace

SystemBusAddress::SystemBusAddress(const std::string& address) {
    // Remembers any earlier value so that the destructor can put it back; without one, the
    // variable is unset.
    if (const char* old = std::getenv(kVariable)) m_saved = old;
    setenv(kVariable, address.c_str(), 1);
}

SystemBusAddress::~SystemBusAddress() {
    if (m_saved)
        setenv(kVariable, m_saved->c_str(), 1);
    else
        unsetenv(kVariable);
}

// If any step fails, the constructor returns early. m_address is then left empty and the variable
// is never set.
PrivateBus::PrivateBus() {
    char folder[] = "/tmp/vt-bus.XXXXXX";
    if (!mkdtemp(folder)) return;
    m_folder = folder;
    const std::string config = m_folder + "/bus.conf";
    {
        std::ofstream out(config);
        // Like the system bus, it lets every client send signals; it also
        // lets every client own names, so that a test client can be the
        // login manager.
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <listen>unix:path="
            << m_folder
            << "/socket</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    // Both ends close on exec. dup2 onto descriptor 3 makes a copy without that flag, so only
    // descriptor 3 reaches the daemon.
    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0) return;
    // Everything the child needs is made before the fork: the test runs
    // threads, so the child may only call what is safe after a fork.
    const std::string daemon = onPath("dbus-daemon");
    const std::string configOption = "--config-file=" + config;
    // --print-address=3 makes the daemon write its address, ended by a newline, to descriptor 3.
    const char* const argv[] = {"dbus-daemon", configOption.c_str(), "--nofork", "--nopidfile", "--nosyslog",
                                "--print-address=3", nullptr};
    if (daemon.empty()) return;
    // A failed fork returns -1, and the m_pid > 0 check then skips reading the pipe.
    m_pid = fork();
    if (m_pid == 0) {
        // The daemon ends with the test, also when the test dies; it keeps
        // none of the test's output open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Standard input, output and error go to /dev/null, so the daemon holds none of the test's
        // descriptors.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(address[1], 3);
        execv(daemon.c_str(), const_cast<char* const*>(argv));
        // Reached only if execv fails. _exit leaves the process without running the parent's exit
        // handlers or flushing its buffers a second time.
        _exit(127);
    }
    // The parent closes its write end so that a read returns end-of-file if the daemon exits
    // without printing.
    close(address[1]);
    // Reads one byte at a time up to the newline, so nothing after the address is consumed.
    std::string line;
    char c = 0;
    while (m_pid > 0 && read(address[0], &c, 1) == 1 && c != '\n') line += c;
    close(address[0]);
    if (line.empty()) return;
    m_address = line;
    // The variable is set only once an address is known.
    m_variable = std::make_unique<SystemBusAddress>(m_address);
}

// The daemon is stopped before the socket and configuration are removed and the folder is deleted.
PrivateBus::~PrivateBus() {
    stop();
    m_variable.reset();
    if (!m_folder.empty()) {
        unlink((m_folder + "/socket").c_str());
        unlink((m_folder + "/bus.conf").c_str());
        rmdir(m_folder.c_str());
    }
}

void PrivateBus::stop() {
    if (m_pid <= 0) return;
    // SIGKILL is followed by waitpid, which reaps the child; setting m_pid to -1 makes a second
    // stop do nothing.
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

BusClient::BusClient(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection, not shared with other users of libdbus. If registration fails, the
    // connection is null and later methods return false or empty results.
    m_connection = dbus_connection_open_private(address.c_str(), &error);
    if (m_connection && !dbus_bus_register(m_connection, &error)) {
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
        m_connection = nullptr;
    }
    dbus_error_free(&error);
    if (!m_connection) return;
    // Keeps a dropped bus from exiting the test process.
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    // Arrivals and departures of clients, for dbusSend.
    dbus_bus_add_match(m_connection, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
                       nullptr);
    // Recorded so that monitors() leaves this client out.
    std::lock_guard<std::mutex> lock(g_clientsMutex);
    g_clients.insert(uniqueName());
}

BusClient::~BusClient() { leave(); }

void BusClient::leave() {
    if (!m_connection) return;
    {
        std::lock_guard<std::mutex> lock(g_clientsMutex);
        // Erased before closing, because uniqueName() needs the open connection.
        g_clients.erase(uniqueName());
    }
    dbus_connection_close(m_connection);
    dbus_connection_unref(m_connection);
    m_connection = nullptr;
}

std::string BusClient::uniqueName() const {
    const char* name = m_connection ? dbus_bus_get_unique_name(m_connection) : nullptr;
    return name ? name : "";
}

bool BusClient::own(const char* name) {
    if (!m_connection) return false;
    DBusError error;
    dbus_error_init(&error);
    // DBUS_NAME_FLAG_DO_NOT_QUEUE fails at once when someone else owns the name. Only the
    // primary-owner reply counts as success, so a client that already owned the name also gets
    // false.
    const int result = dbus_bus_request_name(m_connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

// Sends a login1 Manager signal, to one client when a destination is given and to all otherwise.
// Arg::True and Arg::False append a boolean, and Arg::Text appends the string "yes". Any other Arg
// value sends the signal with no argument.
bool BusClient::emitLogin(const char* member, Arg arg, const char* destination) {
    if (!m_connection) return false;
    Message signal(dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", member));
    if (!signal) return false;
    if (destination) dbus_message_set_destination(signal.get(), destination);
    dbus_bool_t flag = arg == Arg::True;
    const char* text = "yes";
    if (arg == Arg::True || arg == Arg::False)
        dbus_message_append_args(signal.get(), DBUS_TYPE_BOOLEAN, &flag, DBUS_TYPE_INVALID);
    else if (arg == Arg::Text)
        dbus_message_append_args(signal.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    const bool sent = dbus_connection_send(m_connection, signal.get(), nullptr);
    // Flushing pushes the signal out before the method returns.
    dbus_connection_flush(m_connection);
    return sent;
}

// The caller owns the reply and must unref it. The result is null on a timeout or an error, and
// the error details are discarded.
DBusMessage* BusClient::call(DBusMessage* message, std::chrono::milliseconds timeout) {
    if (!m_connection || !message) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_connection, message,
                                                                   static_cast<int>(timeout.count()), &error);
    dbus_error_free(&error);
    return reply;
}

std::vector<std::string> BusClient::listNames() {
    std::vector<std::string> names;
    Message request(dbus_message_new_method_call(kBus, kBusPath, kBus, "ListNames"));
    Message reply(call(request.get(), std::chrono::seconds(5)));
    if (!reply) return names;
    DBusMessageIter args;
    DBusMessageIter array;
    // A reply that is not an array leaves the list empty.
    if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return names;
    dbus_message_iter_recurse(&args, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&array, &name);
        names.emplace_back(name);
        dbus_message_iter_next(&array);
    }
    return names;
}

bool BusClient::ofThisProcess(const std::string& name) {
    Message request(dbus_message_new_method_call(kBus, kBusPath, kBus, "GetConnectionUnixProcessID"));
    const char* text = name.c_str();
    dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    Message reply(call(request.get(), std::chrono::seconds(5)));
    dbus_uint32_t pid = 0;
    // True only when the bus reports this process's pid for the name.
    return reply && dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID) &&
           static_cast<pid_t>(pid) == getpid();
}

// Finds unique names (those starting with ':') that belong to this process but to no test client.
std::vector<std::string> BusClient::monitors() {
    std::vector<std::string> found;
    for (const std::string& name : listNames()) {
        if (name.empty() || name[0] != ':') continue;
        {
            std::lock_guard<std::mutex> lock(g_clientsMutex);
            if (g_clients.count(name)) continue;
        }
        if (ofThisProcess(name)) found.push_back(name);
    }
    return found;
}

// Every found connection must answer Peer.Ping with a method return; the first miss gives false,
// and an empty list gives true.
bool BusClient::pingMonitors(std::chrono::milliseconds timeout) {
    for (const std::string& name : monitors()) {
        Message ping(dbus_message_new_method_call(name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping"));
        Message reply(call(ping.get(), timeout));
        if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return false;
    }
    return true;
}

// Polls every 10 ms until exactly count connections exist and all of them answer, or until the
// time runs out.
bool BusClient::waitForMonitors(size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (monitors().size() == count && pingMonitors()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool BusClient::dbusSend(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    if (!m_connection) return false;
    // dbus-send's name is one that is not on the bus yet.
    const std::vector<std::string> before = listNames();
    std::vector<std::string> command{"dbus-send", "--system"};
    command.insert(command.end(), args.begin(), args.end());
    const pid_t pid = spawn(command);
    if (pid <= 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A failed spawn, a signal death or a nonzero exit ends the call with false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;

    // The client that arrived after the call began, and then left.
    std::string arrived;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        dbus_connection_read_write(m_connection, 10);
        // Each popped message is released at the end of its iteration.
        while (Message m{dbus_connection_pop_message(m_connection)}) {
            const char* name = nullptr;
            const char* oldOwner = nullptr;
            const char* newOwner = nullptr;
            // Skips other messages, malformed signals and well-known names.
            if (!dbus_message_is_signal(m.get(), kBus, "NameOwnerChanged") ||
                !dbus_message_get_args(m.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                       DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) ||
                name[0] != ':')
                continue;
            // An empty old owner means the name has just appeared. The first unique name that
            // appears and was not listed before is taken as dbus-send's.
            if (!*oldOwner && arrived.empty() && std::find(before.begin(), before.end(), name) == before.end())
                arrived = name;
            // An empty new owner means that name has left, which confirms that dbus-send's
            // connection has closed.
            if (!*newOwner && arrived == name) return true;
        }
    }
    // Reached when no matching arrival and departure are seen before the timeout.
    return false;
}

}  // namespace vttest
