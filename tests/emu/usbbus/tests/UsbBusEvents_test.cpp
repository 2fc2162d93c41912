// The bus's uevents and the end of a libusb context. A context listens on an
// event socket that its end closes; umockdev aborts the process when a socket
// it has connected to closes before the uevent is out. Here the send is held
// on purpose while the context ends.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "BusFixture.h"

namespace {

std::atomic<int> g_holdEventSendsMs{0};
std::atomic<bool> g_eventSendHeld{false};
std::atomic<int> g_heldSendErrno{0};

bool toEventSocket(int fd) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX) return false;
    const char* slash = std::strrchr(peer.sun_path, '/');
    return std::strncmp(slash ? slash + 1 : peer.sun_path, "event", 5) == 0;
}

}  // namespace

// umockdev sends each uevent with sendmsg on a socket connected to the
// listener's event socket: a send to such a socket waits while asked to.
extern "C" __attribute__((visibility("default"))) ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
    using Real = ssize_t (*)(int, const struct msghdr*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmsg"));
    const int hold = g_holdEventSendsMs.load();
    const bool held = hold > 0 && toEventSocket(fd);
    if (held) {
        g_eventSendHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    }
    const ssize_t sent = real(fd, message, flags);
    if (held && sent < 0) g_heldSendErrno = errno;
    return sent;
}

namespace usbemu::testing {
namespace {

TEST_F(BusTest, AContextEndsOnlyBetweenUevents) {
    EmulatedDevice& dev = addEcho();
    g_holdEventSendsMs = 100;
    std::thread unplug([&] { dev.unplug(); });  // its "remove" reaches the context's socket
    for (int i = 0; i < 500 && !g_eventSendHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool held = g_eventSendHeld;
    if (held) {
        libusb_exit(ctx);  // the process's only context: its event socket closes
        ctx = nullptr;
    }
    unplug.join();
    g_holdEventSendsMs = 0;
    ASSERT_TRUE(held) << "no uevent reached the context";
    EXPECT_EQ(0, g_heldSendErrno.load()) << std::strerror(g_heldSendErrno.load());
    EXPECT_FALSE(dev.present());
}

}  // namespace
}  // namespace usbemu::testing
