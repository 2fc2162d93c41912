/*
 * Defines ReaderAPI's virtual destructor once, outside the header, as empty.
 */
#include "ReaderAPI.h"

ReaderAPI::~ReaderAPI() = default;
