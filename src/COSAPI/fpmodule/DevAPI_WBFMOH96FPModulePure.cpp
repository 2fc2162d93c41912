/*
 * Builds the 96-family device from the shared profile: 12 presses in both phases, and the product
 * id always from the module.
 */
#include "DevAPI_WBFMOH96FPModulePure.h"

DevAPI_WBFMOH96FPModulePure::DevAPI_WBFMOH96FPModulePure(BaseAPIEx_WBFKey* transport)
    : DevAPI_WBFMOHModule(transport, profile(WBFMOHFamily::MOH96)) {}

DevAPI_WBFMOH96FPModulePure::~DevAPI_WBFMOH96FPModulePure() = default;
