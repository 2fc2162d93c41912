#pragma once
// The factory: maps between device types and COS types and builds a
// connection's objects from the core of its COS type. It keeps no state.
#include <cstddef>

#include "COSAPIDef.h"
#include "COSReturnCode.h"
#include "COSTypeTable.h"

class CommonCore;
class COSInstance;

class COSFactory {
public:
    // Constructs the core of a COS type with its constants; the caller owns
    // it. A COS type without a core: NOT_SUPPORTED.
    static COSRet getCommonCore(_COSAPI_COSTYPE cosType, CommonCore** out);
    // Builds the COSInstance of a connection from the core of its COS type.
    // The device handle is not used.
    static COSRet getCOSInstance(void* devHandle, _COSAPI_COSTYPE cosType, COSInstance** out);
    // The assembly step of getCOSInstance: asks `core` for the transport and
    // for every API kind in getter order and packs the answers. Takes
    // ownership of the core and destroys it in every case; on failure
    // everything made so far is destroyed and *out is NULL.
    static COSRet assembleCOSInstance(CommonCore* core, COSInstance** out);
    static COSRet releaseCOSInstance(COSInstance* instance);
    // The COS types of a device type in enumeration order. With a list,
    // *count is its room: a shorter one gets nothing, BUFFER_TOO_SMALL and
    // the number needed in *count. A NULL list only counts.
    static COSRet cosTypesFromDevType(_DEV_DEVTYPE devType, _COSAPI_COSTYPE* list, size_t* count);
    static COSRet devTypeFromCOSType(_COSAPI_COSTYPE cosType, _DEV_DEVTYPE* out);
    // The table row of a COS type, NULL when it has none.
    static const COSTypeRow* findCOSType(_COSAPI_COSTYPE cosType);
};

// Constructs the core a table row names, or leaves *out NULL for a row
// without a core.
COSRet COSFactory_MakeCore(const COSTypeRow& row, CommonCore** out);
