// fpmodule-emu: serves one emulated fingerprint module on an emulated USB
// bus, or a serial module on a serial port (/dev/ttyUSB0 of an emulated
// testbed), until it is killed, for another process (the service, a test
// client) to use. It prints the environment that process needs, one
// NAME=value per line (for a serial module also SERIAL_PORT, the port's
// path), then "READY".
#include "FpModuleEmuOptions.h"
#include "FpModuleSerialLine.h"
#include "FpModuleUsbModel.h"
#include "FpSerialFamilies.h"
#include "FvcSensorImages.h"
#include "SerialBed.h"
#include "UsbBus.h"
#include "UsbPreload.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

// The script line that asks how much the emulation paced so far; answered
// with "PACING <ms the module's answers waited> <empty reaps the bus answered
// only after its pause>".
constexpr char kPacingRequest[] = "pacing";
// The script line that drops the finger events not yet taken (spare presses
// of an enrolment that finished early); answered with "CLEARED".
constexpr char kClearRequest[] = "clear";

// Feeds script lines from standard input to the module as they arrive,
// until the input ends or the program stops.
// `device`: the module on the emulated USB bus, or null on a serial line.
void readScriptFromStdin(fpemu::FpModule& module, const usbemu::EmulatedDevice* device) {
    std::string pending;
    char buf[512];
    while (!g_stop) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&pfd, 1, 100);
        if (ready <= 0)
            continue;
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0)
            return;
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (line == kPacingRequest) {
                std::cout << "PACING " << module.pacedMs() << " " << (device != nullptr ? device->stats().reapPauses : 0) << std::endl;
                continue;
            }
            if (line == kClearRequest) {
                module.clearFingerEvents();
                std::cout << "CLEARED" << std::endl;
                continue;
            }
            std::string error;
            auto event = fpemu::parseFingerEvent(line, &error);
            if (event) {
                module.presentFinger(*event);
                // Tells whoever writes the script that the module has it.
                std::cout << "QUEUED " << fpemu::fingerActionName(event->action) << " " << event->finger
                          << std::endl;
            } else if (!error.empty()) {
                std::cerr << "fpmodule-emu: " << error << std::endl;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    fpemu::FpModuleEmuOptions options;
    std::string error;
    if (!fpemu::parseFpModuleEmuOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "fpmodule-emu: " << error << "\n" << fpemu::fpModuleEmuUsage();
        return 2;
    }
    if (options.help) {
        std::cout << fpemu::fpModuleEmuUsage();
        return 0;
    }
    std::vector<fpemu::FingerEvent> scripted;
    if (!options.script.empty() && options.script != "-") {
        std::ifstream in(options.script);
        if (!in || !fpemu::parseFingerScript(in, scripted, &error)) {
            std::cerr << "fpmodule-emu: " << options.script << ": " << (in ? error : "cannot be read") << "\n";
            return 2;
        }
    }

    if (options.fvcDatabase != 0) {
        if (!fpemu::fvcImagesAvailable(options.fvcDatabase, options.module.cosType, &error)) {
            std::cerr << "fpmodule-emu: --fvc-db: " << error << "\n";
            return 2;
        }
        const int db = options.fvcDatabase;
        const int cosType = options.module.cosType;
        options.module.rawImageSource = [db, cosType](const fpemu::FingerEvent& event, int touch, int, int) {
            std::string why;
            auto image = fpemu::fvcRawImage(db, cosType, event, touch, &why);
            if (image.empty())
                std::cerr << "fpmodule-emu: finger " << event.finger << ": " << why << std::endl;
            return image;
        };
    }

    // The bus needs the umockdev preload in this process.
    int status = usbemu::runUnderPreload(argc, argv);
    if (status >= 0)
        return status;

    // The stop signals are taken by sigwait below: blocked before any thread
    // starts, so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, sig);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto module = std::make_shared<fpemu::FpModule>(options.module);
    module->presentFingers(scripted);
    std::unique_ptr<usbemu::UsbBus> bus;
    std::unique_ptr<serialemu::SerialBed> bed;
    std::unique_ptr<fpemu::FpModuleSerialLine> line;
    const usbemu::EmulatedDevice* device = nullptr;
    if (fpemu::findSerialLineTraits(options.module.cosType)) {
        bed = std::make_unique<serialemu::SerialBed>();
        line = std::make_unique<fpemu::FpModuleSerialLine>(bed->addPort({"ttyUSB0", "pl2303"}), module);
        for (const auto& entry : usbemu::childEnvironment(bed->rootDir()))
            std::cout << entry << "\n";
        std::cout << "SERIAL_PORT=/dev/ttyUSB0\n";
    } else {
        auto model = std::make_shared<fpemu::FpModuleUsbModel>(module);
        bus = std::make_unique<usbemu::UsbBus>();
        device = &bus->addDevice(model->deviceSpec(), model);
        for (const auto& entry : bus->childEnvironment())
            std::cout << entry << "\n";
    }
    std::cout << "READY" << std::endl;

    std::thread reader;
    if (options.script == "-")
        reader = std::thread([&] { readScriptFromStdin(*module, device); });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    g_stop = true;
    if (reader.joinable())
        reader.join();
    return 0;
}
