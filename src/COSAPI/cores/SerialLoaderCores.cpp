#include "SerialLoaderCores.h"

SerialSimpleFPModuleCore::~SerialSimpleFPModuleCore() = default;
SerialLockFPModuleCore::~SerialLockFPModuleCore() = default;
SerialLock2FPModuleCore::~SerialLock2FPModuleCore() = default;
SerialFPLoaderCore::~SerialFPLoaderCore() = default;
SerialFP2LoaderCore::~SerialFP2LoaderCore() = default;
SerialFPLock2LoaderCore::~SerialFPLock2LoaderCore() = default;
SerialN471LoaderCore::~SerialN471LoaderCore() = default;
