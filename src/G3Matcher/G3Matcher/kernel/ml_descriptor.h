#pragma once
// Learned descriptors: a small network turns the image patch around a
// keypoint into 128 bits, compared by Hamming distance like the binary
// descriptors. The patch goes in as two planes, the pixels and their
// Laplacian (left + right + above + below - 4 x centre, the frame counting
// 0); the network leaves 128 result bytes of 0 or 1 at the end of its work
// area, and result byte i becomes bit i mod 8 of descriptor byte i / 8.
#include <cstddef>
#include <cstdint>

// Work area of MLdescriptor_36 (and of the two-input network): one per
// feature detection or match.
constexpr size_t ML_DESCRIPTOR_WORK_BYTES = 21728;
constexpr size_t ML_DESCRIPTOR_RESULT_OFFSET = 21600;
// Work area of MLdescriptor_32 and MLdescriptor_16 (the two-channel network).
constexpr size_t ML_VGG_DESCRIPTOR_WORK_BYTES = 22720;
constexpr size_t ML_VGG_DESCRIPTOR_RESULT_OFFSET = 22592;

// A zeroed work area of ML_DESCRIPTOR_WORK_BYTES, or null when memory is short.
void* MLdescriptor_init();
// Releases it; null is ignored.
void MLdescriptor_uninit(void* area);
// A zeroed work area of ML_VGG_DESCRIPTOR_WORK_BYTES (released with KSFree),
// or null.
void* ml_vgg_descriptor_init();

// The networks (33564 weight words each: 76, 592, 32896), writing the 128
// result bytes into the work area; both return 32896.
// Two framed 18 x 18 int32 planes (20 x 20 stored) at `input`: 2 -> 4,
// floor pool to 9 x 9, 4 -> 16, floor pool to 4 x 4, flatten, 256 -> 128
// signs. The input may be the work area itself; W and H must be 18.
int32_t ml_vgg_descriptor_typical_2input_5layers(const int32_t* input, int W, int H,
                                                 const int32_t* weights, void* work);
// Two framed 16 x 16 int16 planes (18 x 18 stored) at `input`: 2 -> 4, pool
// to 8 x 8, 4 -> 16, pool to 4 x 4, flatten, 256 -> 128 signs. The input may
// be the work area itself. The second and third arguments are not read.
int32_t ml_vgg_descriptor_typical_2channel(const int16_t* input, int, int, const int32_t* weights,
                                           void* work);

// Three framed 16 x 16 int32 planes (18 x 18 stored) at `input`: 3 -> 4,
// pool to 8 x 8, 4 -> 16, pool to 4 x 4, flatten, 256 -> 128 signs (33600
// weight words: 112, 592, 32896). The input may be the work area itself;
// the second and third arguments are not read. Returns 32896.
int32_t ml_vgg_descriptor_typical_3channel(const int32_t* input, int, int, const int32_t* weights,
                                           void* work);

// Descriptor fronts: patch of side x side bytes, side, weight table, the
// feature's descriptor area (zero beforehand: bits are ORed in) and the work
// area. The side must be 18 (MLdescriptor_36, work area of MLdescriptor_init),
// 32 (MLdescriptor_32, 2 x 2 means to 16 x 16) or 16 (MLdescriptor_16; work
// area of ml_vgg_descriptor_init for both); for another side, or without a
// weight table or work area, nothing is written.
void MLdescriptor_36(const uint8_t* patch, int side, const int32_t* weights, uint8_t* descriptor,
                     void* work);
void MLdescriptor_32(const uint8_t* patch, int side, const int32_t* weights, uint8_t* descriptor,
                     void* work);
void MLdescriptor_16(const uint8_t* patch, int side, const int32_t* weights, uint8_t* descriptor,
                     void* work);
// The option record's descriptor callback for 18 x 18 patches.
void IMLDescriptor_VU617_18x18(const uint8_t* patch, int side, const int32_t* weights,
                               uint8_t* descriptor, void* work);
