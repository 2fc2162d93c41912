#pragma once
// The core of a plain CCID reader (COS type 27): the reader's transport,
// its device object and its slot operations.
#include "CommonCore.h"

class CCIDCommonCore : public CommonCore {
public:
    using CommonCore::CommonCore;
    ~CCIDCommonCore() override;

    // A new BaseAPIEx_CCIDKey.
    COSRet getUserBaseAPI(BaseAPIEx** out) override;
    COSRet getDevAPI(DevAPI** out) override;
    COSRet getReaderAPI(ReaderAPI** out) override;
};
