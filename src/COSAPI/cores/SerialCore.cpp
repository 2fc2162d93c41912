/*
 * Gives the serial fingerprint-module cores their self-test object on the line's transport.
 */
#include "SerialCore.h"

#include "TestAPI_SerialFPModule.h"

SerialModuleCore::~SerialModuleCore() = default;

COSRet SerialModuleCore::getTestAPI(TestAPI** out) { return make<TestAPI_SerialFPModule>(out); }
