#include "SerialUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kTtyClass[] = "/sys/class/tty/";
constexpr char kDevDir[] = "/dev/";
// Drivers of built-in UARTs, whose ports are listed only when a UART answers
// behind them: the 8250 driver itself, and the serial core's port devices
// through which newer kernels link the same ports.
constexpr const char* kBuiltinUartDrivers[] = {"serial8250", "port"};
// The longest link target read, as the kernel's sysfs paths go.
constexpr size_t kLinkMax = 1024;

// The entries of a folder in the order the file system lists them. A folder
// that cannot be listed is reported on standard error and lists nothing.
std::vector<std::string> listFolder(const char* path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        std::perror("scandir");
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Whether the 8250 driver reports a UART behind the port's node. Opening
// the node must neither block on modem lines nor make it our controlling
// terminal.
bool hasUart(const std::string& node) {
    const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    const bool uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return uart;
}

bool isBuiltinUart(const std::string& driver) {
    for (const char* name : kBuiltinUartDrivers) {
        if (driver == name) return true;
    }
    return false;
}

}  // namespace

std::string get_driver(const std::string& ttyDir) {
    const std::string device = ttyDir + "/device";
    struct stat st {};
    if (lstat(device.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string();
    char target[kLinkMax + 1];
    const ssize_t n = readlink((device + "/driver").c_str(), target, kLinkMax);
    if (n <= 0) return std::string();
    const std::string link(target, static_cast<size_t>(n));
    const size_t slash = link.find_last_of('/');
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

DevRet SerialComm_Inner_EnumDevice(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    (void)filter;
    if (bufferLength == nullptr || count == nullptr) return DevRet::ARGUMENTBAD;

    const std::vector<std::string> names = listFolder(kTtyClass);
    std::vector<std::string> ports;
    std::vector<std::string> builtin;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const std::string path = kDevDir + *name;
        // A path that would not fit a device element cannot be opened later.
        if (path.size() >= DEV_PATH_SIZE) continue;
        const std::string driver = get_driver(kTtyClass + *name);
        if (driver.empty()) continue;  // a terminal without a device
        (isBuiltinUart(driver) ? builtin : ports).push_back(path);
    }
    for (const std::string& path : builtin) {
        if (hasUart(path)) ports.push_back(path);
    }

    size_t length = 1;  // the closing NUL
    for (const std::string& path : ports) length += path.size() + 1;
    *count = ports.size();
    if (buffer == nullptr) {
        *bufferLength = length;
        return DevRet::OK;
    }
    if (*bufferLength < length) {
        *bufferLength = length;
        return DevRet::BUFFER_TOO_SMALL;
    }
    char* p = buffer;
    for (const std::string& path : ports) {
        std::memcpy(p, path.c_str(), path.size() + 1);
        p += path.size() + 1;
    }
    *p = '\0';
    *bufferLength = length;
    return DevRet::OK;
}
