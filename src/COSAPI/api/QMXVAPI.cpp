/*
 * Defines QMXVAPI's virtual destructor once, outside the header, as empty.
 */
#include "QMXVAPI.h"

QMXVAPI::~QMXVAPI() = default;
