#pragma once
// Record images of the loaders: records laid end to end, each a fixed header
// holding a 16-bit length field, the data the field counts, and a fixed
// trailer. A loader checks that its image is a run of whole records before
// it sends the first one, so that a damaged image never leaves a module half
// written.
#include <cstddef>
#include <cstdint>

struct FPLoaderRecordLayout {
    // Where the length field stands, and its byte order.
    size_t lengthOffset;
    bool bigEndian;
    // The bytes of a record besides those its length field counts.
    size_t fixedBytes;
    // The least value the length field may hold.
    size_t minLength;

    // The length field of the record at `record`; the header must be there.
    size_t lengthOf(const uint8_t* record) const {
        const size_t a = record[lengthOffset];
        const size_t b = record[lengthOffset + 1];
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    }

    // The size of the record at `at`, or 0 when its header, its length
    // field's value or its bytes do not fit the image.
    size_t recordSize(const uint8_t* image, size_t length, size_t at) const {
        if (at >= length || length - at < lengthOffset + 2) return 0;
        const size_t counted = lengthOf(image + at);
        if (counted < minLength) return 0;
        const size_t size = fixedBytes + counted;
        return length - at < size ? 0 : size;
    }

    // Whether the image is a run of whole records (an empty one is).
    bool wellFormed(const uint8_t* image, size_t length) const {
        if (length == 0) return true;
        if (image == nullptr) return false;
        for (size_t at = 0; at < length;) {
            const size_t size = recordSize(image, length, at);
            if (size == 0) return false;
            at += size;
        }
        return true;
    }
};
