/*
 * Owns the fixed-size HID command buffer on the heap and cleanses all of it when destroyed.
 */
#include "HidTransferBuffer.h"

#include <openssl/crypto.h>

// The bytes start uninitialised.
HidTransferBuffer::HidTransferBuffer() : m_bytes(new uint8_t[SIZE]) {}

HidTransferBuffer::~HidTransferBuffer() { OPENSSL_cleanse(m_bytes.get(), SIZE); }
