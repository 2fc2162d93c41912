/*
 * Default bodies for the self-test operations: each ignores its arguments, leaves every output
 * untouched and returns NOT_SUPPORTED for a subclass to override.
 */
#include "TestAPI.h"

TestAPI::~TestAPI() = default;

COSRet TestAPI::testSM4(void*, void*, uint8_t) { return COSRet::NOT_SUPPORTED; }
COSRet TestAPI::testSM2(void*, void*, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet TestAPI::checkDeviceValid(void*, void*) { return COSRet::NOT_SUPPORTED; }
COSRet TestAPI::writeIndexFile(void*, void*, uint8_t, uint16_t, uint8_t*) { return COSRet::NOT_SUPPORTED; }
COSRet TestAPI::getQuantumKeyUsage(void*, void*, uint8_t, uint32_t*) { return COSRet::NOT_SUPPORTED; }
