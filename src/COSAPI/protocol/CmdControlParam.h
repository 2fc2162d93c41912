#pragma once
// The control record of an exchange. Only the sector-disk transports read
// it; every other transport accepts it and ignores it, and their callers pass
// none.
#include <cstdint>

class CmdControlParam {
public:
    // Nonzero (or no record at all): a read repeats while the disk answers
    // with its idle reply; zero: it reads once.
    uint8_t pollWhileIdle = 1;
};
