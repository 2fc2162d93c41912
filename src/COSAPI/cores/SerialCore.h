#pragma once
// What the cores of the devices on a serial line share: the transport of
// their line (one per connection, made on the first request) and the making
// of one API object on it. The fingerprint-module cores add the modules'
// self-test object.
#include <utility>

#include "BaseAPIEx_SerialFPModule.h"
#include "CommonCore.h"

template <class Transport>
class SerialLineCore : public CommonCore {
public:
    using CommonCore::CommonCore;

    COSRet getUserBaseAPI(BaseAPIEx** out) override {
        if (out == nullptr) return COSRet::ARGUMENTBAD;
        *out = new Transport;
        return COSRet::OK;
    }

protected:
    // A new `Made` on the core's transport, with the further constructor
    // arguments given.
    template <typename Made, typename Api, typename... Args>
    COSRet make(Api** out, Args... args) {
        return makeAPI<Transport>(out, [&](Transport* transport) { return new Made(transport, args...); });
    }
};

// The cores of the serial fingerprint modules: each also makes the modules'
// self-test object.
class SerialModuleCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialModuleCore() override;

    COSRet getTestAPI(TestAPI** out) override;
};
