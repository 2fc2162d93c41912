// A small client for the front end's test: finds the module by its USB ids,
// writes each frame given in hex and prints each reply in hex, one per line.
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    auto vid = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 16));
    auto pid = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 16));
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        return 3;
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, vid, pid);
    if (!h || libusb_claim_interface(h, 0) != 0) {
        std::printf("no device\n");
        if (h)
            libusb_close(h);
        libusb_exit(ctx);
        return 4;
    }
    for (int i = 3; i < argc; ++i) {
        std::string hex = argv[i];
        std::vector<unsigned char> frame;
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            frame.push_back(static_cast<unsigned char>(std::stoul(hex.substr(k, 2), nullptr, 16)));
        std::vector<unsigned char> reply(102400);
        int done = 0, got = 0;
        int r = libusb_bulk_transfer(h, 0x02, frame.data(), static_cast<int>(frame.size()), &done, 2000);
        if (r == 0)
            r = libusb_bulk_transfer(h, 0x81, reply.data(), static_cast<int>(reply.size()), &got, 2000);
        if (r) {
            std::printf("error %d\n", r);
            continue;
        }
        for (int k = 0; k < got; ++k)
            std::printf("%02x", reply[static_cast<size_t>(k)]);
        std::printf("\n");
    }
    libusb_close(h);
    libusb_exit(ctx);
    return 0;
}
