#pragma once
// A core whose family's transport is built without arguments (one per
// connection, made on the first request), and the making of one API object
// on it.
#include "CommonCore.h"

template <class Transport>
class TransportCore : public CommonCore {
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
