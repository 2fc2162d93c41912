#pragma once
// What the host asked of a serial line, as the UART at the other end would
// see it.
//
// A pseudo-terminal runs every line at eight data bits without parity,
// whatever the host sets (the kernel's pty driver rewrites those bits), so
// its master side cannot show a 7E2 line. Linking this library puts a
// tcsetattr of its own in front of the C library's for the test program: it
// notes the attributes the host hands in for each line, then passes them on.
// A line can also play a UART that cannot run at some rates: the attributes
// then go on with the line's current rate in place of the refused one, and
// tcsetattr still succeeds, as the kernel's does when only some of the
// changes took.
//
// Lines are named by the path of their pseudo-terminal slave
// ("/dev/pts/N"), which ptsname gives for the master side.
#include <termios.h>

#include <optional>
#include <set>
#include <string>

namespace serialemu {

// The slave path of a pty master.
std::string slavePathOf(int master);

// The attributes of the host's last tcsetattr on the line; none while it has
// set nothing since the line was last forgotten.
std::optional<termios> requestedSettings(const std::string& slavePath);
// Makes the line refuse these speeds (B... constants).
void refuseSpeeds(const std::string& slavePath, std::set<speed_t> speeds);
// Drops what is known of the line.
void forgetLine(const std::string& slavePath);

}  // namespace serialemu
