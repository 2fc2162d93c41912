/*
 * Builds the serial-module channel, whose link key comes from the transport's active parameter.
 */
#include "SKFAPI_SKFSerial.h"

SKFAPI_SKFSerial::SKFAPI_SKFSerial(BaseAPIEx_SerialFPModule* baseAPI) : SKFChannel(baseAPI) {}

const CmdCryptParam* SKFAPI_SKFSerial::linkKey() const { return m_baseAPI->activeCryptParam; }
