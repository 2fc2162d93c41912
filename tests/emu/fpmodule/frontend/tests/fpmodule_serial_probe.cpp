// A small client for the front end's test of a serial module: opens the port
// given first, writes each module packet given in hex and prints the bytes
// that come back for it in hex, one line each. Run under the umockdev
// preload with the emulator's testbed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::printf("no port\n");
        return 4;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    for (int i = 2; i < argc; ++i) {
        std::string hex = argv[i];
        std::vector<unsigned char> packet;
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            packet.push_back(static_cast<unsigned char>(std::stoul(hex.substr(k, 2), nullptr, 16)));
        if (write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size()))
            return 5;
        // The reply: whatever arrives until the line has been quiet a while.
        std::string line;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 300) > 0) {
            unsigned char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t k = 0; k < n; ++k) {
                char h[3];
                std::snprintf(h, sizeof h, "%02x", buf[k]);
                line += h;
            }
        }
        std::printf("%s\n", line.c_str());
    }
    close(fd);
    return 0;
}
