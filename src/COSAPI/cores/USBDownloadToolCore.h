#pragma once
// The core of the USB download tool: a device object only.
#include <cstddef>

#include "WBFKeyCore.h"

class USBDownloadToolCore : public WBFKeyCore {
public:
    explicit USBDownloadToolCore(_COSAPI_COSTYPE cosType);
    ~USBDownloadToolCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
