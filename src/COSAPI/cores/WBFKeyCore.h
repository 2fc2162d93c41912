#pragma once
// What the cores of the USB WBF devices share: the transport (a
// BaseAPIEx_WBFKey with the core's pause) and the making of one API object on
// it. The module cores add the modules' self-test object.
#include <cstddef>

#include "BaseAPIEx_WBFKey.h"
#include "CommonCore.h"

class WBFKeyCore : public CommonCore {
public:
    // sleepMs: the transport's pause after each successful write and read;
    // 0 means none.
    explicit WBFKeyCore(_COSAPI_COSTYPE cosType, size_t sleepMs = 0);
    ~WBFKeyCore() override;

    COSRet getUserBaseAPI(BaseAPIEx** out) override;

    size_t sleepMs() const { return m_sleepMs; }

protected:
    // A new `Made` on the core's transport, with the further constructor
    // arguments given.
    template <typename Made, typename Api, typename... Args>
    COSRet make(Api** out, Args... args) {
        return makeAPI<BaseAPIEx_WBFKey>(out,
                                         [&](BaseAPIEx_WBFKey* transport) { return new Made(transport, args...); });
    }

private:
    size_t m_sleepMs;
};

// The cores of the USB WBF fingerprint modules: each also makes the modules'
// self-test object.
class WBFModuleCore : public WBFKeyCore {
public:
    using WBFKeyCore::WBFKeyCore;
    ~WBFModuleCore() override;

    COSRet getTestAPI(TestAPI** out) override;
};
