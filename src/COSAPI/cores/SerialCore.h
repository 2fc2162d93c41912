#pragma once
// What the cores of the devices on a serial line share: the transport of
// their line (one per connection, made on the first request) and the making
// of one API object on it. The fingerprint-module cores add the modules'
// self-test object.
#include "BaseAPIEx_SerialFPModule.h"
#include "TransportCore.h"

template <class Transport>
class SerialLineCore : public TransportCore<Transport> {
public:
    using TransportCore<Transport>::TransportCore;
};

// The cores of the serial fingerprint modules: each also makes the modules'
// self-test object.
class SerialModuleCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialModuleCore() override;

    COSRet getTestAPI(TestAPI** out) override;
};
