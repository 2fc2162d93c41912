#pragma once
// The serial port listing: every tty of "/sys/class/tty/" that a device
// driver serves. Ports of the built-in 8250 driver (and of the serial core's
// port devices, through which newer kernels link them) are listed only when
// the driver reports a UART behind them, since the kernel registers many such
// ports without hardware.
#include <cstddef>
#include <string>

#include "DevCommon.h"

// The name of the driver of a sysfs tty folder's device (the last component
// of its "device/driver" link); empty when the tty has no device or the link
// cannot be read.
std::string get_driver(const std::string& ttyDir);

// The paths "/dev/<tty>" of the serial ports as a multi-string: the ports of
// other drivers first, then the 8250 ports that have a UART, each path
// NUL-terminated, then one more NUL (an empty list is that single NUL). A
// NULL buffer asks for the length; a capacity below it gives
// BUFFER_TOO_SMALL. *count receives the number of ports in every case but a
// NULL bufferLength or count (ARGUMENTBAD). A sysfs that cannot be listed
// gives an empty list. The filter is not read.
DevRet SerialComm_Inner_EnumDevice(void* filter, char* buffer, size_t* bufferLength, size_t* count);
