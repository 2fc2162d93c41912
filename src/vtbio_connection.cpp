/*
 * Maps each device record to a weak reference to its connection in one process-wide table guarded
 * by a single mutex, and mirrors the connection's raw address into the record's private pointer
 * with a release store. Readers get a shared reference from the table. Setting null erases the
 * entry. Hiding only clears the private pointer and leaves the table entry, so lookups still find
 * the connection.
 */
#include "vtbio_connection.h"

#include <map>
#include <mutex>

namespace {

// Each record's connection, without keeping it alive: the device manager
// owns it, and readers take a reference under the lock.
struct Connections {
    std::mutex lock;
    std::map<const bio_dev*, std::weak_ptr<FingerDevice>> byRecord;
};

Connections& connections() {
    static Connections all;
    return all;
}

}  // namespace

vtbio_connection_ref vtbio_connection(const bio_dev* dev) {
    if (!dev) return nullptr;
    Connections& all = connections();
    std::lock_guard<std::mutex> lock(all.lock);
    const auto found = all.byRecord.find(dev);
    // A weak reference whose connection has been destroyed locks to null, so an expired entry
    // reads the same as a missing one.
    return found == all.byRecord.end() ? nullptr : found->second.lock();
}

void vtbio_set_connection(bio_dev* dev, const vtbio_connection_ref& device) {
    if (!dev) return;
    Connections& all = connections();
    std::lock_guard<std::mutex> lock(all.lock);
    if (device)
        all.byRecord[dev] = device;
    else
        all.byRecord.erase(dev);
    __atomic_store_n(&dev->bio_priv, static_cast<void*>(device.get()), __ATOMIC_RELEASE);
}

void vtbio_hide_connection(bio_dev* dev) {
    if (!dev) return;
    Connections& all = connections();
    std::lock_guard<std::mutex> lock(all.lock);
    __atomic_store_n(&dev->bio_priv, static_cast<void*>(nullptr), __ATOMIC_RELEASE);
}
