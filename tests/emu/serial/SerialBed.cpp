/*
 * Builds a umockdev testbed of serial ports. Each port gets a platform parent device, a tty class
 * device with a /dev node and a dev number, optional driver links, and an ioctl handler. The
 * handler answers TIOCGSERIAL with the port's UART type and runs every other ioctl on the line
 * itself. addPort attaches the handler, adds the records, then fetches the node's descriptor, in
 * that order. The SerialBed owns the ports and their handler references and releases them in its
 * destructor after the testbed.
 */
#include "SerialBed.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Frees the GError and returns its message, so a caller can build an exception text in one
// expression.
std::string takeError(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

// The ioctl handler of one port node.
extern "C" {
typedef struct {
    UMockdevIoctlBase parent;
    int uartType;
} SerialEmuHandler;

typedef struct {
    UMockdevIoctlBaseClass parent_class;
} SerialEmuHandlerClass;

G_DEFINE_TYPE(SerialEmuHandler, serialemu_handler, UMOCKDEV_TYPE_IOCTL_BASE)

static gboolean serialemu_handler_handle_ioctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
    const int uartType = reinterpret_cast<SerialEmuHandler*>(base)->uartType;
    // With the default type of -1, a TIOCGSERIAL is not answered here and reaches the line like
    // any other request.
    if (umockdev_ioctl_client_get_request(client) == TIOCGSERIAL && uartType >= 0) {
        GError* error = nullptr;
        UMockdevIoctlData* data =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(serial_struct), &error);
        // An argument whose memory cannot be resolved is answered with EFAULT.
        if (data == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        // Every field but type stays zero.
        serial_struct info{};
        info.type = uartType;
        std::memcpy(data->data, &info, sizeof info);
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    int error = 0;
    GError* gerror = nullptr;
    // Runs the request on the underlying line and hands its result and errno back unchanged; the
    // GError is dropped.
    const int result = umockdev_ioctl_client_execute(client, &error, &gerror);
    g_clear_error(&gerror);
    umockdev_ioctl_client_complete(client, result, error);
    // TRUE in every case tells umockdev the call was handled here.
    return TRUE;
}

static void serialemu_handler_class_init(SerialEmuHandlerClass* klass) {
    klass->parent_class.handle_ioctl = serialemu_handler_handle_ioctl;
}

static void serialemu_handler_init(SerialEmuHandler* self) { self->uartType = -1; }
}

namespace serialemu {

struct SerialBed::Port {
    PortSpec spec;
    SerialEmuHandler* handler = nullptr;
    int master = -1;
};

SerialBed::SerialBed() {
    m_testbed = umockdev_testbed_new();
    if (m_testbed == nullptr) throw std::runtime_error("serialemu: cannot create the umockdev testbed");
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
}

SerialBed::~SerialBed() {
    g_object_unref(m_testbed);  // removes the testbed folder and the ptys
    for (auto& port : m_ports) {
        if (port->handler != nullptr) g_object_unref(port->handler);
    }
}

int SerialBed::addPort(const PortSpec& spec) {
    auto port = std::make_unique<Port>();
    port->spec = spec;
    const std::string node = "/dev/" + spec.name;
    const std::string parent = "/sys/devices/serialemu/" + spec.name + "-port";
    const std::string classDevice = parent + "/tty/" + spec.name;

    // The handler goes in before the node exists: a node opened in between
    // would keep umockdev's default handler.
    port->handler = static_cast<SerialEmuHandler*>(g_object_new(serialemu_handler_get_type(), nullptr));
    port->handler->uartType = spec.uartType;
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, node.c_str(), reinterpret_cast<UMockdevIoctlBase*>(port->handler),
                                       &error)) {
        g_object_unref(port->handler);
        throw std::runtime_error("serialemu: cannot attach the ioctl handler: " + takeError(error));
    }
    // Each port takes the next minor, so no two ports in one testbed share a dev number.
    const unsigned minor = m_nextMinor++;
    // Two records in umockdev's text format, the parent and then the tty below it; substr(4) drops
    // the leading /sys because record paths start at the sysfs root.
    const std::string record = "P: " + parent.substr(4) + "\nE: SUBSYSTEM=platform\n\n" +
                               "P: " + classDevice.substr(4) + "\nN: " + spec.name + "\nE: DEVNAME=" + node +
                               "\nE: SUBSYSTEM=tty\nA: dev=188:" + std::to_string(minor) + "\n";
    if (!umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error)) {
        umockdev_testbed_detach_ioctl(m_testbed, node.c_str(), nullptr);
        g_object_unref(port->handler);
        throw std::runtime_error("serialemu: cannot add the port: " + takeError(error));
    }
    if (!spec.driver.empty()) {
        const std::string driverDir = m_root + "/sys/bus/platform/drivers/" + spec.driver;
        g_mkdir_with_parents(driverDir.c_str(), 0755);
        // Both links are relative: from the tty folder ../.. is the port's parent, and from the
        // parent ../../.. is /sys, so the driver link reaches bus/platform/drivers/<driver>.
        umockdev_testbed_set_attribute_link(m_testbed, classDevice.c_str(), "device", "../..");
        umockdev_testbed_set_attribute_link(m_testbed, parent.c_str(), "driver",
                                            ("../../../bus/platform/drivers/" + spec.driver).c_str());
    }
    // umockdev's descriptor for the node, which addPort returns and master looks up later.
    port->master = umockdev_testbed_get_dev_fd(m_testbed, node.c_str());
    if (port->master < 0) throw std::runtime_error("serialemu: the port has no line: " + spec.name);
    m_ports.push_back(std::move(port));
    return m_ports.back()->master;
}

// A linear search; with duplicate names the port added first wins, and an unknown name gives -1.
int SerialBed::master(const std::string& name) const {
    for (const auto& port : m_ports) {
        if (port->spec.name == name) return port->master;
    }
    return -1;
}

}  // namespace serialemu
