/*
 * Defines the abstract SPI interface's destructor out of line.
 */
#include "SPIAPI.h"

SPIAPI::~SPIAPI() = default;
