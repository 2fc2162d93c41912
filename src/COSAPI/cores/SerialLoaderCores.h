#pragma once
// The cores of the other devices on serial lines: the raw module, the lock
// modules, and the serial loaders. Each makes its line's transport and the
// device object on it; none has fingerprint operations.
#include "BaseAPIEx_SerialLockFPModule.h"
#include "BaseAPIEx_SerialSimple.h"
#include "BaseAPIEx_SerialTMC.h"
#include "SerialCore.h"

// COS type 142: a module spoken to in raw byte streams.
class SerialSimpleFPModuleCore : public SerialLineCore<BaseAPIEx_SerialSimple> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialSimpleFPModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

// COS types 159 and 212: the lock modules and their second version.
class SerialLockFPModuleCore : public SerialLineCore<BaseAPIEx_SerialLockFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialLockFPModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class SerialLock2FPModuleCore : public SerialLineCore<BaseAPIEx_SerialLockFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialLock2FPModuleCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

// COS types 32 and 227: the loaders of the serial fingerprint modules.
class SerialFPLoaderCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialFPLoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

class SerialFP2LoaderCore : public SerialLineCore<BaseAPIEx_SerialFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialFP2LoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

// COS type 213: the loader of the second lock module.
class SerialFPLock2LoaderCore : public SerialLineCore<BaseAPIEx_SerialLockFPModule> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialFPLock2LoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};

// COS type 34: the loader that speaks text lines.
class SerialN471LoaderCore : public SerialLineCore<BaseAPIEx_SerialTMC> {
public:
    using SerialLineCore::SerialLineCore;
    ~SerialN471LoaderCore() override;

    COSRet getDevAPI(DevAPI** out) override;
};
