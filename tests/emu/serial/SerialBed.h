#pragma once
// Serial ports in an umockdev testbed: tty nodes backed by pseudo-terminals,
// listed under /sys/class/tty with the "device" and "driver" links through
// which a port listing finds their driver, and, for ports of the built-in
// 8250 driver, an answer to the TIOCGSERIAL request. Every other request on
// a node goes to its pseudo-terminal.
//
// The program must run under the umockdev preload (usbemu::runUnderPreload
// from main), which shows the testbed in place of /sys and /dev.
//
//     serialemu::SerialBed bed;
//     int master = bed.addPort({"ttyUSB0", "pl2303"});
//     SerialDevice device(master, model);   // the host opens /dev/ttyUSB0
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace serialemu {

struct PortSpec {
    std::string name;    // tty name, e.g. "ttyUSB0"; the node is /dev/<name>
    std::string driver;  // driver of the port's device; "" gives a tty without a device
    // TIOCGSERIAL's UART type (0: none behind the port); below 0 the request
    // goes to the pseudo-terminal, which does not know it.
    int uartType = -1;
};

class SerialBed {
public:
    SerialBed();
    ~SerialBed();
    SerialBed(const SerialBed&) = delete;
    SerialBed& operator=(const SerialBed&) = delete;

    // Adds the port and returns the master side of its line (owned by the
    // testbed).
    int addPort(const PortSpec& spec);
    int master(const std::string& name) const;
    // The testbed's folder, which another process names in UMOCKDEV_DIR to
    // see the ports.
    const std::string& rootDir() const { return m_root; }

private:
    struct Port;
    UMockdevTestbed* m_testbed = nullptr;
    std::string m_root;
    std::vector<std::unique_ptr<Port>> m_ports;
    unsigned m_nextMinor = 0;
};

}  // namespace serialemu
