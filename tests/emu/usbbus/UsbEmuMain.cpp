// main() of test programs that drive libusb against the emulated bus: runs the
// tests under the umockdev preload (see UsbPreload.h).
#include <gmock/gmock.h>

#include "UsbPreload.h"

int main(int argc, char** argv) {
    const int status = usbemu::runUnderPreload(argc, argv);
    if (status >= 0) return status;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
