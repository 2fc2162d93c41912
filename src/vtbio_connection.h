#pragma once
// The connection the service's device record carries (its private pointer,
// set by ops_open). The service reads notification texts, detaches and stops
// operations on threads of its own while an open may replace the connection,
// so the pointer is read and written whole, with acquire and release order.
#include <biometric_common.h>

class FingerDevice;

inline FingerDevice* vtbio_connection(const bio_dev* dev) {
    return dev ? static_cast<FingerDevice*>(__atomic_load_n(&dev->bio_priv, __ATOMIC_ACQUIRE)) : nullptr;
}

inline void vtbio_set_connection(bio_dev* dev, FingerDevice* device) {
    __atomic_store_n(&dev->bio_priv, static_cast<void*>(device), __ATOMIC_RELEASE);
}
