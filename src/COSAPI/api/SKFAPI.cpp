/*
 * Defines SKFAPI's virtual destructor once, outside the header, as empty.
 */
#include "SKFAPI.h"

SKFAPI::~SKFAPI() = default;
