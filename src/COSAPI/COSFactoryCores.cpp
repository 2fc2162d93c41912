// Which core class builds the connections of each device family.
#include "COSFactory.h"
#include "CommonCore.h"

COSRet COSFactory_MakeCore(const COSTypeRow& row, CommonCore** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;
    switch (row.core) {
        default:
            // Families whose core is not built here: no connection.
            return COSRet::OK;
    }
}
