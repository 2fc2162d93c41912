/*
 * CCID reader device object: construction only passes the transport to the pass-through base.
 */
#include "DevAPI_CCIDCommon.h"

DevAPI_CCIDCommon::DevAPI_CCIDCommon(BaseAPIEx_CCIDKey* transport) : DevAPI_PassThrough(transport) {}

DevAPI_CCIDCommon::~DevAPI_CCIDCommon() = default;

COSRet DevAPI_CCIDCommon::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }
