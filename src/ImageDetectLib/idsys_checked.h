#pragma once
// Forms of the image primitives that say whether they could work (not part
// of the library's interface). The public primitives leave their image as
// it was when their work memory cannot be had; a detector that goes on
// from there needs to know, so that it reports the failure instead of an
// answer computed from the unfiltered image. Each returns false exactly
// where its public form changes nothing for want of memory.
#include <cstdint>

namespace idsys {

bool puttyImage(int w, int h, uint8_t** image);
bool smoothImage(int w, int h, uint8_t** image, int r);
bool normalizeImage(int w, int h, uint8_t** source, uint8_t** mean, int r);
bool blockedOrientImage(int w, int h, uint8_t** image, int blockColumns, int blockRows, uint8_t** direction,
                        uint8_t** coherence, uint8_t threshold);
bool boxFilterMirrored(uint8_t** destination, uint8_t** source, int w, int h, int a);

}  // namespace idsys
