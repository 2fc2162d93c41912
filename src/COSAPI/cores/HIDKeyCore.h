#pragma once
// What the cores of the devices on HID reports share: the transport (a
// BaseAPIEx_HIDKey, with or without a trailing-report choice that then
// holds for every command) and the making of one API object on it. The
// fingerprint-module cores add the modules' self-test object.
#include <cstdint>

#include "BaseAPIEx_HIDKey.h"
#include "CommonCore.h"

class HIDKeyCore : public CommonCore {
public:
    // The transport reads a trailing report as each command's framing
    // record says.
    explicit HIDKeyCore(_COSAPI_COSTYPE cosType);
    // The transport reads a trailing report after every reply when
    // trailingReport is non-zero, and never when it is 0, whatever the
    // framing records say.
    HIDKeyCore(_COSAPI_COSTYPE cosType, uint8_t trailingReport);
    ~HIDKeyCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;

    bool hasTrailingReport() const { return m_hasTrailingReport; }
    uint8_t trailingReport() const { return m_trailingReport; }

protected:
    // A new `Made` on the core's transport, with the further constructor
    // arguments given.
    template <typename Made, typename Api, typename... Args>
    COSRet make(Api** out, Args... args) {
        return makeAPI<BaseAPIEx_HIDKey>(out,
                                         [&](BaseAPIEx_HIDKey* transport) { return new Made(transport, args...); });
    }

private:
    bool m_hasTrailingReport = false;
    uint8_t m_trailingReport = 0;
};

// The cores of the fingerprint modules on HID reports: each also makes the
// modules' self-test object.
class HIDModuleCore : public HIDKeyCore {
public:
    using HIDKeyCore::HIDKeyCore;
    ~HIDModuleCore() override;

    COSRet getTestAPI(TestAPI** out) override;
};
