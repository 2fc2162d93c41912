/*
 * Defines the virtual destructor out of line; the class holds nothing else.
 */
#include "EWalletAPI.h"

EWalletAPI::~EWalletAPI() = default;
