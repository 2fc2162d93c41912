#pragma once
// The connection the service's device record carries (its private pointer,
// set by ops_open). The service reads notification texts, detaches and stops
// operations on threads of its own while an open may drop the connection and
// make a new one, so an entry holds the connection it read for as long as it
// uses it: the device manager owns the connection, and every reader gets a
// reference that keeps it alive until the reader lets go of it.
#include <biometric_common.h>

#include <memory>

class FingerDevice;

using vtbio_connection_ref = std::shared_ptr<FingerDevice>;

// The record's connection, or null before the first open, after a failed
// one and once the manager has dropped it.
vtbio_connection_ref vtbio_connection(const bio_dev* dev);

// Makes the connection the record's (null: the record has none). The record's
// private pointer names it; the record holds no reference of its own.
void vtbio_set_connection(bio_dev* dev, const vtbio_connection_ref& device);

// For an open that checks the connection, which the manager may destroy
// meanwhile: the record's private pointer names nothing, while the driver's
// entries still reach the connection for as long as anyone keeps it alive
// (a stop still ends the operation that runs on it). The open's end names
// the connection again, or none.
void vtbio_hide_connection(bio_dev* dev);
