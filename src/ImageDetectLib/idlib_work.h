#pragma once
// Working images of the image-detection entry points (not part of the
// library's interface): owned row images, and the copy of a capture with
// its robust range and stretched form that most detectors start from.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ImageDetectLib.h"
#include "KernelSysLib.h"
#include "idsys_image.h"

namespace idlib {

// A row image of idsys_image.h owned by its scope; empty when memory is
// short or a side is below 1.
class RowImage {
public:
    RowImage() = default;
    RowImage(int w, int h) : image_(w > 0 && h > 0 ? IDAllocByteImage(w, h) : nullptr), h_(h) {}
    ~RowImage() { IDFreeImage(image_, h_); }
    RowImage(const RowImage&) = delete;
    RowImage& operator=(const RowImage&) = delete;

    explicit operator bool() const { return image_ != nullptr; }
    uint8_t** rows() const { return image_; }
    uint8_t* flat() const { return image_ != nullptr ? image_[0] : nullptr; }

private:
    uint8_t** image_ = nullptr;
    int h_ = 0;
};

// A block from KSAlloc/KSCAlloc owned by its scope.
template <typename T>
class Block {
public:
    explicit Block(size_t count) : p_(static_cast<T*>(KSCAlloc(count > 0 ? count : 1, sizeof(T)))) {}
    ~Block() { KSFree(p_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    explicit operator bool() const { return p_ != nullptr; }
    T* get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }
    // Hands the block to the caller, who frees it with KSFree.
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_;
};

// A capture copied into a row image, its robust range (image_data_range_roi)
// and, when asked for, its stretched copy (IDMaxMinNorImage).
class Capture {
public:
    Capture(const uint8_t* image, int w, int h, bool withStretched)
        : copy_(w, h), stretched_(withStretched ? w : 0, withStretched ? h : 0) {
        if (image == nullptr || !copy_ || (withStretched && !stretched_)) {
            return;
        }
        std::memcpy(copy_.flat(), image, static_cast<size_t>(w) * h);
        range_ = image_data_range_roi(copy_.flat(), w, h);
        if (range_ < 0) {
            return;
        }
        if (withStretched) {
            IDMaxMinNorImage(stretched_.flat(), copy_.flat(), w, h);
        }
        ready_ = true;
    }

    // False when a copy or the range could not be made.
    bool ready() const { return ready_; }
    uint8_t** copy() const { return copy_.rows(); }
    uint8_t** stretched() const { return stretched_.rows(); }
    int range() const { return range_; }
    // The stretched copy when lo <= range <= hi, else the plain copy (flat).
    uint8_t* prepared(int lo, int hi) const {
        return range_ >= lo && range_ <= hi ? stretched_.flat() : copy_.flat();
    }

private:
    RowImage copy_;
    RowImage stretched_;
    int range_ = -1;
    bool ready_ = false;
};

}  // namespace idlib
