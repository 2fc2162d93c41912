/*
 * Keeps fingerprint feature sets and multi-set templates in memory and turns them into byte
 * records and back. Each allocator puts its header and its table in one block, so one free
 * releases both, while raw images and maps are separate blocks tied to the set. A template is
 * written as an 'E' header followed by one 'G' record for each sub-template with enough valid
 * features, either all at once or in resumable chunks. Reading walks the same layout, and each 'G'
 * reader reports the bytes it consumed so that the next record can be found. Features with a
 * negative angle count as removed and are never counted or written.
 */
#include "g3_lib.h"

#include <climits>
#include <initializer_list>
#include <cstring>

#include "KernelSysLib.h"

namespace {

constexpr uint8_t kFeatureMagic = 'G';
constexpr uint8_t kEnrollMagic = 'E';
constexpr uint8_t kRecordVersion = 2;
// The high bits of the version byte flag which optional blocks follow the entries, in this order:
// raw image, bit map, byte map. The low bits hold the record version.
constexpr uint8_t kHasRawImage = 0x80;
constexpr uint8_t kHasBitMap = 0x40;
constexpr uint8_t kHasByteMap = 0x20;
// Side bytes cap a map at 255 x 255, which is 65025 cells.
constexpr int kMaxMapSide = 255;    // map sides travel in one byte
// Twelve bits give -2048 to 2047. A position outside that range would not come back unchanged, so
// writeFeatureEntry rejects it.
constexpr int kMinPosition = -2048;  // positions travel as 12-bit two's complement
constexpr int kMaxPosition = 2047;
constexpr int kMaxAngle = 359;
constexpr int kMaxCoverage = 128;
constexpr int kMaxDescriptorType = 3;

uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void writeLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Little-endian order: for example 0x12345678 is written as the bytes 78 56 34 12.
void writeLe32(uint8_t* p, uint32_t v) {
    writeLe16(p, v);
    writeLe16(p + 2, v >> 16);
}

// A byte image in the library's form: row pointers, then the rows, in one
// block. Never empty, so that a null result always means no memory.
uint8_t** allocByteMap(int width, int height) {
    // The sizes are worked out in 64 bits so that a large width times height cannot overflow int
    // before it reaches the allocator.
    const uint64_t rows = static_cast<uint64_t>(height) * sizeof(uint8_t*);
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The extra byte keeps a 0 x 0 map a real allocation.
    auto** map = static_cast<uint8_t**>(KSAlloc(rows + pixels + 1));
    if (map == nullptr) {
        return nullptr;
    }
    // The pixel area starts right after the height row pointers. Each row pointer then steps by
    // width, so map[0] addresses every cell in one run, and copyMap and the writers depend on
    // that.
    uint8_t* row = reinterpret_cast<uint8_t*>(map + height);
    for (int i = 0; i < height; ++i, row += width) {
        map[i] = row;
    }
    return map;
}

int64_t mapCells(const g3_features* set) {
    return static_cast<int64_t>(set->map_width) * set->map_height;
}

int64_t rawImageBytes(const g3_features* set) {
    return static_cast<int64_t>(set->width) * set->height;
}

// Copies the cells of one map into another of the same size (through the
// first row pointers: rows are contiguous).
void copyMap(uint8_t** destination, uint8_t* const* source, int64_t cells) {
    // With zero cells there is nothing to copy, and source[0] may point at the end of the block.
    if (cells > 0) {
        std::memcpy(destination[0], source[0], static_cast<size_t>(cells));
    }
}

uint8_t** cloneMap(uint8_t* const* source, int width, int height) {
    uint8_t** map = allocByteMap(width, height);
    if (map != nullptr) {
        copyMap(map, source, static_cast<int64_t>(width) * height);
    }
    return map;
}

// A negative angle marks a revoked feature. Such a feature stays in the records until
// g3_remove_revoked_feature compacts the set.
bool isValid(const g3_feature& feature) { return feature.angle >= 0; }

// Descriptor bytes per 'G' entry: 16 with learned descriptors, else 21, 41
// or 61 for descriptor types 1 to 3 and none for type 0.
int descriptorLength(int descriptorType, const g3_option* option) {
    // With learned descriptors the length does not depend on the descriptor type.
    if (option->learned_descriptor != 0) {
        return G3_LEARNED_DESCRIPTOR_BYTES;
    }
    return (descriptorType * 162 + 7) / 8;
}

uint8_t versionByte(const g3_features* set) {
    // For example, a set that has only a byte map gets 0x02 | 0x20 = 0x22.
    uint8_t version = kRecordVersion;
    if (set->raw_image != nullptr) {
        version |= kHasRawImage;
    }
    if (set->bit_map != nullptr) {
        version |= kHasBitMap;
    }
    if (set->byte_map != nullptr) {
        version |= kHasByteMap;
    }
    return version;
}

// Worked out in 64 bits so that an oversized set can be caught by estimate_feature_length and not
// wrap. Only valid features are counted, which matches what the writers emit. Each map adds its
// two side bytes and then its cells, a bit map at eight cells per byte. For example, a 10 x 7 map
// costs 2 + 9 = 11 bytes as bits and 2 + 70 = 72 bytes as bytes.
int64_t featureRecordLength(const g3_features* set, const g3_option* option) {
    int64_t length = G3_FEATURE_HEADER_BYTES +
                     static_cast<int64_t>(valid_feature_count(set)) *
                         (G3_FEATURE_ENTRY_BYTES + descriptorLength(set->descriptor_type, option));
    if (set->raw_image != nullptr) {
        length += rawImageBytes(set);
    }
    if (set->bit_map != nullptr) {
        length += 2 + (mapCells(set) + 7) / 8;
    }
    if (set->byte_map != nullptr) {
        length += 2 + mapCells(set);
    }
    return length;
}

// The 11-byte 'G' header; -1001 for a set no reader could take back.
int writeFeatureHeader(const g3_features* set, uint8_t* out) {
    // The count in the header is the number of valid features, not set->count, because the entry
    // writers skip revoked records.
    const int valid = valid_feature_count(set);
    if (set->descriptor_type > kMaxDescriptorType || set->coverage > kMaxCoverage ||
        valid > G3_MAX_FEATURES) {
        return G3_ERR_INVALID;
    }
    // Map sides are checked only when a map will be written, since the sides travel only with a
    // map.
    if ((set->bit_map != nullptr || set->byte_map != nullptr) &&
        (set->map_width < 0 || set->map_width > kMaxMapSide || set->map_height < 0 ||
         set->map_height > kMaxMapSide)) {
        return G3_ERR_INVALID;
    }
    out[0] = kFeatureMagic;
    out[1] = versionByte(set);
    writeLe16(out + 2, static_cast<uint32_t>(valid));
    writeLe16(out + 4, set->width);
    writeLe16(out + 6, set->height);
    out[8] = set->descriptor_type;
    out[9] = set->coverage;
    out[10] = set->finger_value;
    return G3_OK;
}

// One 'G' entry: 8 bytes and descriptorBytes of descriptor.
int writeFeatureEntry(const g3_feature& feature, uint8_t* out, int descriptorBytes) {
    // Every field must fit its packed width so that readFeatureEntry gives back the same values.
    // Angle 0 to 359 needs nine bits, and kind needs one.
    if (feature.kind > 1 || feature.angle > kMaxAngle || feature.x < kMinPosition ||
        feature.x > kMaxPosition || feature.y < kMinPosition || feature.y > kMaxPosition) {
        return G3_ERR_INVALID;
    }
    const uint32_t x = static_cast<uint32_t>(feature.x);
    const uint32_t y = static_cast<uint32_t>(feature.y);
    const uint32_t angle = static_cast<uint32_t>(feature.angle);
    // Packed layout: bits 0-12 hold the quality (only 13 bits travel), bit 13 the angle's ninth
    // bit, bits 14-16 bits 8-10 of y, bit 17 the sign of y, bits 18-20 bits 8-10 of x, bit 21 the
    // sign of x, and bit 22 the kind. Bytes 0-2 carry the low bytes of x, y and angle.
    const uint32_t packed = (static_cast<uint32_t>(feature.quality) & 0x1FFF) |
                            (((angle >> 8) & 1) << 13) | (((y >> 8) & 7) << 14) |
                            (uint32_t(feature.y < 0) << 17) | (((x >> 8) & 7) << 18) |
                            (uint32_t(feature.x < 0) << 21) | (uint32_t(feature.kind) << 22);
    out[0] = static_cast<uint8_t>(x);
    out[1] = static_cast<uint8_t>(y);
    out[2] = static_cast<uint8_t>(angle);
    writeLe32(out + 3, packed);
    out[7] = static_cast<uint8_t>(feature.match_counter);
    std::memcpy(out + G3_FEATURE_ENTRY_BYTES, feature.descriptor, static_cast<size_t>(descriptorBytes));
    return G3_OK;
}

// 12-bit two's complement: low byte, bits 8-10, and a sign bit that sets
// every higher bit.
int32_t unpackPosition(uint8_t low, uint32_t high3, bool negative) {
    // Example: x = -5 is written as low byte 0xFB, high bits 7 and sign 1. This gives 0x7FB, and
    // OR-ing ~0x7FF gives back -5.
    int32_t value = static_cast<int32_t>(low | (high3 << 8));
    if (negative) {
        value |= ~0x7FF;
    }
    return value;
}

void readFeatureEntry(const uint8_t* in, int descriptorBytes, g3_feature& feature) {
    const uint32_t packed = readLe32(in + 3);
    feature.x = unpackPosition(in[0], (packed >> 18) & 7, (packed >> 21) & 1);
    feature.y = unpackPosition(in[1], (packed >> 14) & 7, (packed >> 17) & 1);
    // Nine bits can hold up to 511, so decompressFeature rejects angles above 359 after reading.
    feature.angle = static_cast<int16_t>(in[2] | (((packed >> 13) & 1) << 8));
    feature.quality = static_cast<int32_t>(packed & 0x1FFF);
    feature.kind = static_cast<uint8_t>((packed >> 22) & 1);
    feature.match_counter = static_cast<int8_t>(in[7]);
    std::memcpy(feature.descriptor, in + G3_FEATURE_ENTRY_BYTES, static_cast<size_t>(descriptorBytes));
}

// Reads one map (its two size bytes, then the cells) at in[*pos]; packed maps
// carry eight cells a byte, first cell in the lowest bit.
int readMap(const uint8_t* in, uint32_t length, uint32_t* pos, bool packed, uint8_t*** map,
            int* width, int* height) {
    // The caller keeps *pos at or below length, so these unsigned differences cannot wrap.
    if (length - *pos < 2) {
        return G3_ERR_INVALID;
    }
    *width = in[*pos];
    *height = in[*pos + 1];
    *pos += 2;
    // The sides come from single bytes, so at most 65025 cells, and this product cannot overflow
    // 32 bits.
    const uint32_t cells = static_cast<uint32_t>(*width) * static_cast<uint32_t>(*height);
    const uint32_t bytes = packed ? (cells + 7) / 8 : cells;
    if (length - *pos < bytes) {
        return G3_ERR_INVALID;
    }
    *map = allocByteMap(*width, *height);
    if (*map == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    const uint8_t* src = in + *pos;
    if (cells > 0) {
        uint8_t* dst = (*map)[0];
        for (uint32_t i = 0; i < cells; ++i) {
            // Packed cell i comes from bit i % 8 of byte i / 8. Cell 10, for example, is bit 2 of
            // the second byte. Each cell is stored as 0 or 1.
            dst[i] = packed ? static_cast<uint8_t>((src[i / 8] >> (i % 8)) & 1) : src[i];
        }
    }
    *pos += bytes;
    return G3_OK;
}

// Fills the already allocated set from a record whose header has been read. It returns the bytes
// consumed, or an error; on error, blocks it has already attached stay on the set for the caller
// to free.
int decompressFeature(g3_features* set, const uint8_t* record, uint32_t length, uint8_t version,
                      const g3_option* option) {
    // These are the same limits writeFeatureHeader applies, so only what a writer could emit is
    // accepted.
    if (set->descriptor_type > kMaxDescriptorType || set->coverage > kMaxCoverage) {
        return G3_ERR_INVALID;
    }
    const int descriptorBytes = descriptorLength(set->descriptor_type, option);
    const uint32_t entryBytes = static_cast<uint32_t>(G3_FEATURE_ENTRY_BYTES + descriptorBytes);
    uint32_t pos = G3_FEATURE_HEADER_BYTES;
    // The check divides instead of multiplying count by entryBytes, so the comparison itself
    // cannot overflow.
    if ((length - pos) / entryBytes < static_cast<uint32_t>(set->count)) {
        return G3_ERR_INVALID;
    }
    for (int i = 0; i < set->count; ++i, pos += entryBytes) {
        readFeatureEntry(record + pos, descriptorBytes, set->records[i]);
        if (set->records[i].angle > kMaxAngle) {
            return G3_ERR_INVALID;
        }
    }
    // A low version nibble of 3 implies a raw image even without the flag bit. The image size is
    // taken from the header's width and height.
    if ((version & kHasRawImage) != 0 || (version & 0x0F) == 3) {
        const uint32_t bytes = static_cast<uint32_t>(rawImageBytes(set));
        if (length - pos < bytes) {
            return G3_ERR_INVALID;
        }
        set->raw_image = static_cast<uint8_t*>(KSAlloc(bytes + 1));
        if (set->raw_image == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        std::memcpy(set->raw_image, record + pos, bytes);
        pos += bytes;
    }
    bool haveMapSize = false;
    // Bit map first, then byte map, the same order the writer uses.
    for (const bool packed : {true, false}) {
        if ((version & (packed ? kHasBitMap : kHasByteMap)) == 0) {
            continue;
        }
        uint8_t*** map = packed ? &set->bit_map : &set->byte_map;
        int width = 0;
        int height = 0;
        const int result = readMap(record, length, &pos, packed, map, &width, &height);
        if (result != G3_OK) {
            return result;
        }
        // The set holds one map size: two maps that disagree cannot both be
        // addressed safely.
        if (haveMapSize && (width != set->map_width || height != set->map_height)) {
            return G3_ERR_INVALID;
        }
        set->map_width = width;
        set->map_height = height;
        haveMapSize = true;
    }
    // The consumed length lets the template reader step to the next 'G' record.
    return static_cast<int>(pos);
}

// A sub-template with fewer valid features than the minimum is left out of template records
// entirely, and the header count leaves it out too.
bool passes(const g3_features* set, int minFeatures) {
    return valid_feature_count(set) >= minFeatures;
}

// Checks the sub-template table of an enrol feature for writing.
int checkEnrollFeature(const g3_enroll_feature* enroll) {
    // Checks only the table shape; the individual sub-templates are checked later by
    // estimate_enroll_feature_length.
    if (!g3_is_valid_enroll_size(enroll->count) || enroll->features == nullptr ||
        enroll->count > enroll->capacity) {
        return G3_ERR_INVALID;
    }
    return G3_OK;
}

void writeEnrollHeader(uint8_t* out, int subtemplates, uint8_t flag) {
    // Bytes not set here stay zero for a fresh record.
    std::memset(out, 0, G3_ENROLL_HEADER_BYTES);
    out[0] = kEnrollMagic;
    out[1] = kRecordVersion;
    writeLe16(out + 2, static_cast<uint32_t>(subtemplates));
    // Bytes 4-11 (check value) and 12 (easy-mode counter) belong to the
    // template code and start as zero.
    out[13] = flag;
}

}  // namespace

// The record table sits right after the header in the same block, so the set can never outlive its
// records. Growth therefore needs a new block, which is what g3_realloc_features does. The
// optional image and map pointers are not set here.
g3_features* g3_alloc_features(int n) {
    if (n < 0) {
        return nullptr;
    }
    auto* set = static_cast<g3_features*>(
        KSAlloc(sizeof(g3_features) + static_cast<uint64_t>(n) * sizeof(g3_feature)));
    if (set == nullptr) {
        return nullptr;
    }
    set->capacity = n;
    set->records = reinterpret_cast<g3_feature*>(set + 1);
    return set;
}

void g3_free_features(g3_features* set) {
    if (set == nullptr) {
        return;
    }
    // The records live in the set's own block; only the optional buffers need separate frees.
    KSFree(set->raw_image);
    KSFree(set->bit_map);
    KSFree(set->byte_map);
    KSFree(set);
}

int g3_copy_features(g3_features* destination, const g3_features* source) {
    if (destination == nullptr || source == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    // The destination must hold every record of the source, valid or not.
    if (source->count < 0 || destination->capacity < source->count) {
        return G3_ERR_INVALID;
    }
    destination->count = source->count;
    destination->width = source->width;
    destination->height = source->height;
    destination->descriptor_type = source->descriptor_type;
    destination->coverage = source->coverage;
    destination->finger_value = source->finger_value;
    destination->map_width = source->map_width;
    destination->map_height = source->map_height;
    // Optional buffers are copied only when both sides already have one, and source sizes are
    // used. The destination's own pointers are never replaced, so ownership does not move.
    if (destination->raw_image != nullptr && source->raw_image != nullptr) {
        std::memcpy(destination->raw_image, source->raw_image, static_cast<size_t>(rawImageBytes(source)));
    }
    if (destination->bit_map != nullptr && source->bit_map != nullptr) {
        copyMap(destination->bit_map, source->bit_map, mapCells(source));
    }
    if (destination->byte_map != nullptr && source->byte_map != nullptr) {
        copyMap(destination->byte_map, source->byte_map, mapCells(source));
    }
    if (source->count > 0) {
        std::memcpy(destination->records, source->records,
                    static_cast<size_t>(source->count) * sizeof(g3_feature));
    }
    return G3_OK;
}

// Makes a new block of capacity n and moves the records and buffers into it. *set is replaced only
// on success, so the caller keeps a usable set on failure. Pointers into the old records stop
// being valid after this call.
int g3_realloc_features(g3_features** set, int n) {
    if (set == nullptr || *set == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    g3_features* old = *set;
    // Same capacity: nothing to do, and existing pointers stay valid.
    if (n == old->capacity) {
        return G3_OK;
    }
    // Shrinking below count would drop records, so it is refused. Room for exactly count is
    // allowed.
    if (n < old->count) {
        return G3_ERR_INVALID;
    }
    g3_features* grown = g3_alloc_features(n);
    if (grown == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    g3_copy_features(grown, old);
    // The raw image and maps move with the records instead of being lost
    // with the old block.
    grown->raw_image = old->raw_image;
    grown->bit_map = old->bit_map;
    grown->byte_map = old->byte_map;
    // Only the old header block is freed, because its buffers now belong to grown.
    KSFree(old);
    *set = grown;
    return G3_OK;
}

// Stable in-place compaction: for example valid, revoked, valid becomes the two valid records in
// their old order, with count 2. The return value is the new count, and 0 for a null set.
int g3_remove_revoked_feature(g3_features* set) {
    if (set == nullptr) {
        return 0;
    }
    int kept = 0;
    for (int i = 0; i < set->count; ++i) {
        if (isValid(set->records[i])) {
            if (kept != i) {
                set->records[kept] = set->records[i];
            }
            ++kept;
        }
    }
    set->count = kept;
    return kept;
}

g3_features* g3_clone_features(const g3_features* set) {
    if (set == nullptr || set->count < 0) {
        return nullptr;
    }
    // Capacity equals count, so the clone has no room to grow without g3_realloc_features.
    g3_features* clone = g3_alloc_features(set->count);
    if (clone != nullptr) {
        g3_copy_features(clone, set);
    }
    return clone;
}

// Adds private copies of the raw image and maps to a plain clone. If any of them cannot be had,
// the whole clone is freed and null is returned, so the caller never gets a partial clone.
g3_features* g3_clone_features_plus(const g3_features* set) {
    g3_features* clone = g3_clone_features(set);
    if (clone == nullptr) {
        return nullptr;
    }
    bool ok = true;
    if (set->raw_image != nullptr) {
        clone->raw_image = g3_clone_image(set->raw_image, set->width, set->height);
        ok = ok && clone->raw_image != nullptr;
    }
    if (set->bit_map != nullptr) {
        clone->bit_map = cloneMap(set->bit_map, set->map_width, set->map_height);
        ok = ok && clone->bit_map != nullptr;
    }
    if (set->byte_map != nullptr) {
        clone->byte_map = cloneMap(set->byte_map, set->map_width, set->map_height);
        ok = ok && clone->byte_map != nullptr;
    }
    if (!ok) {
        g3_free_features(clone);
        return nullptr;
    }
    return clone;
}

uint8_t* g3_clone_image(const uint8_t* image, int width, int height) {
    if (image == nullptr || width < 0 || height < 0) {
        return nullptr;
    }
    // The extra byte keeps a zero-size image a real allocation, so null means only that memory ran
    // out.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    auto* copy = static_cast<uint8_t*>(KSAlloc(bytes + 1));
    if (copy != nullptr && bytes > 0) {
        std::memcpy(copy, image, static_cast<size_t>(bytes));
    }
    return copy;
}

g3_enroll_feature* g3_alloc_enroll_feature(int n) {
    if (n < 0) {
        return nullptr;
    }
    auto* enroll = static_cast<g3_enroll_feature*>(
        KSAlloc(sizeof(g3_enroll_feature) + static_cast<uint64_t>(n) * sizeof(g3_features*)));
    if (enroll == nullptr) {
        return nullptr;
    }
    enroll->capacity = n;
    // As with sets, the pointer table lives in the same block as its header.
    enroll->features = reinterpret_cast<g3_features**>(enroll + 1);
    return enroll;
}

g3_enroll_feature* g3_clone_enroll_feature(const g3_enroll_feature* enroll) {
    if (enroll == nullptr || enroll->count < 0 || enroll->count > enroll->capacity) {
        return nullptr;
    }
    g3_enroll_feature* clone = g3_alloc_enroll_feature(enroll->capacity);
    if (clone == nullptr) {
        return nullptr;
    }
    // The capacity is kept, so the clone can receive as many sub-templates as the original.
    clone->flag = enroll->flag;
    for (int i = 0; i < enroll->count; ++i) {
        // count moves one slot at a time, so that on failure g3_free_enroll_feature frees exactly
        // the sets cloned so far.
        clone->count = i + 1;
        if (enroll->features[i] == nullptr) {
            continue;
        }
        clone->features[i] = g3_clone_features(enroll->features[i]);
        if (clone->features[i] == nullptr) {
            g3_free_enroll_feature(clone);
            return nullptr;
        }
    }
    clone->count = enroll->count;
    return clone;
}

void g3_free_enroll_feature(g3_enroll_feature* enroll) {
    if (enroll == nullptr) {
        return;
    }
    // count is clamped to capacity so that freeing never reads past the pointer table.
    const int count = enroll->count < enroll->capacity ? enroll->count : enroll->capacity;
    for (int i = 0; i < count; ++i) {
        g3_free_features(enroll->features[i]);
    }
    KSFree(enroll);
}

g3_match_detail_list* g3_alloc_match_detail_list(int n) {
    if (n < 0) {
        return nullptr;
    }
    // One block holds the header, n detail pointers and then n feature pointers. count is set to n
    // at once, so freeing walks all n slots of both tables.
    const uint64_t slots = static_cast<uint64_t>(n);
    auto* list = static_cast<g3_match_detail_list*>(
        KSAlloc(sizeof(g3_match_detail_list) + slots * (sizeof(g3_match_detail*) + sizeof(g3_features*))));
    if (list == nullptr) {
        return nullptr;
    }
    list->count = n;
    list->details = reinterpret_cast<g3_match_detail**>(list + 1);
    list->features = reinterpret_cast<g3_features**>(list->details + n);
    return list;
}

void g3_free_match_detail_list(g3_match_detail_list* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; i < list->count; ++i) {
        g3_free_features(list->features[i]);
        // Each detail's three tables are released first, then the detail itself.
        g3_free_match_detail(list->details[i]);
        KSFree(list->details[i]);
    }
    KSFree(list);
}

// Resets the results and gets three tables of n entries each: distances and the two sides of each
// pair. On failure, any table that was obtained is released and all three pointers are left null.
int g3_alloc_match_detail(g3_match_detail* detail, int n) {
    if (detail == nullptr || n < 0) {
        return G3_ERR_ARGUMENT;
    }
    detail->pair_count = 0;
    detail->score = 0;
    detail->rotation = 0;
    detail->offset_x = 0;
    detail->offset_y = 0;
    detail->repeat_score = 0;
    detail->repeat_count = 0;
    detail->final_score = 0;
    // At least one element, so that a null table always means no memory.
    const size_t pairs = n > 0 ? static_cast<size_t>(n) : 1;
    detail->distances = static_cast<int32_t*>(KSCAlloc(pairs, sizeof(int32_t)));
    detail->pairs_a = static_cast<g3_feature**>(KSCAlloc(pairs, sizeof(g3_feature*)));
    detail->pairs_b = static_cast<g3_feature**>(KSCAlloc(pairs, sizeof(g3_feature*)));
    if (detail->distances == nullptr || detail->pairs_a == nullptr || detail->pairs_b == nullptr) {
        g3_free_match_detail(detail);
        return G3_ERR_NO_MEMORY;
    }
    return G3_OK;
}

void g3_free_match_detail(g3_match_detail* detail) {
    if (detail == nullptr) {
        return;
    }
    KSFree(detail->distances);
    KSFree(detail->pairs_a);
    KSFree(detail->pairs_b);
    // Nulling the pointers leaves no dangling tables behind.
    detail->distances = nullptr;
    detail->pairs_a = nullptr;
    detail->pairs_b = nullptr;
}

int valid_feature_count(const g3_features* set) {
    if (set == nullptr) {
        return 0;
    }
    int valid = 0;
    for (int i = 0; i < set->count; ++i) {
        valid += isValid(set->records[i]) ? 1 : 0;
    }
    return valid;
}

// out must have room for every valid feature. The pointers it receives go into set->records and
// stop being valid once the set is reallocated or freed.
int get_valid_feature_list(g3_feature** out, g3_features* set) {
    if (out == nullptr || set == nullptr) {
        return 0;
    }
    int valid = 0;
    for (int i = 0; i < set->count; ++i) {
        if (isValid(set->records[i])) {
            out[valid++] = &set->records[i];
        }
    }
    return valid;
}

bool g3_is_valid_feature_size(int n) { return n >= 0 && n <= G3_MAX_FEATURES; }

bool g3_is_valid_enroll_size(int n) { return n >= 1 && n <= G3_MAX_SUBTEMPLATES; }

// In-memory size of the set header and its records, not the record length. Optional buffers are
// not included.
int g3_feature_size(const g3_features* set) {
    if (set == nullptr) {
        return 0;
    }
    return set->count * static_cast<int>(sizeof(g3_feature)) + static_cast<int>(sizeof(g3_features));
}

// Rounds up to a multiple of 2^14 and returns the quotient. *rounded tells whether rounding
// happened. For example 16385 gives 2 with rounded 1, and -1 gives 0 with rounded 1.
int Ceil2E14(int value, int* rounded) {
    const bool remainder = (value & 0x3FFF) != 0;
    if (rounded != nullptr) {
        *rounded = remainder ? 1 : 0;
    }
    // Arithmetic shift: floor division, so negative values round up too.
    return (value >> 14) + (remainder ? 1 : 0);
}

// Only bits 1-3 are tested, so flag bits are ignored. Version byte 0x82 passes, because (0x82 >>
// 1) & 7 is 1, while a version of 4 or more in the low nibble fails.
bool is_compatible_features(uint8_t version) { return ((version >> 1) & 7) <= 1; }

int estimate_feature_length(const g3_features* set, const g3_option* option) {
    if (set == nullptr || option == nullptr) {
        return 0;
    }
    const int64_t length = featureRecordLength(set, option);
    // The 8-byte margin keeps the allocation in g3_compress_feature within int.
    return length > INT_MAX - 8 ? G3_ERR_INVALID : static_cast<int>(length);
}

// The buffer must hold estimate_feature_length bytes. The return value is the number of bytes
// written, or a range error from the header or an entry, at which point the buffer holds only part
// of the record.
int g3_compress_feature_to_buffer(const g3_features* set, uint8_t* buffer, const g3_option* option) {
    if (set == nullptr || buffer == nullptr || option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    int result = writeFeatureHeader(set, buffer);
    if (result != G3_OK) {
        return result;
    }
    const int descriptorBytes = descriptorLength(set->descriptor_type, option);
    uint8_t* out = buffer + G3_FEATURE_HEADER_BYTES;
    for (int i = 0; i < set->count; ++i) {
        if (!isValid(set->records[i])) {
            continue;
        }
        result = writeFeatureEntry(set->records[i], out, descriptorBytes);
        if (result != G3_OK) {
            return result;
        }
        out += G3_FEATURE_ENTRY_BYTES + descriptorBytes;
    }
    if (set->raw_image != nullptr) {
        const size_t bytes = static_cast<size_t>(rawImageBytes(set));
        std::memcpy(out, set->raw_image, bytes);
        out += bytes;
    }
    // Both maps are written with the set's one map size.
    const int64_t cells = mapCells(set);
    if (set->bit_map != nullptr) {
        *out++ = static_cast<uint8_t>(set->map_width);
        *out++ = static_cast<uint8_t>(set->map_height);
        const size_t bytes = static_cast<size_t>((cells + 7) / 8);
        std::memset(out, 0, bytes);
        // Any nonzero cell becomes a 1 bit, so a bit map comes back holding only 0 and 1.
        for (int64_t i = 0; i < cells; ++i) {
            if (set->bit_map[0][i] != 0) {
                out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            }
        }
        out += bytes;
    }
    if (set->byte_map != nullptr) {
        *out++ = static_cast<uint8_t>(set->map_width);
        *out++ = static_cast<uint8_t>(set->map_height);
        if (cells > 0) {
            std::memcpy(out, set->byte_map[0], static_cast<size_t>(cells));
        }
        out += cells;
    }
    return static_cast<int>(out - buffer);
}

int g3_compress_feature(const g3_features* set, uint8_t** buffer, uint32_t* length,
                        const g3_option* option) {
    if (set == nullptr || length == nullptr || option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    const int estimate = estimate_feature_length(set, option);
    if (estimate < 0) {
        return estimate;
    }
    *length = static_cast<uint32_t>(estimate);
    // With a null buffer only the length is reported, so a caller can size its own buffer for
    // g3_compress_feature_to_buffer.
    if (buffer == nullptr) {
        return G3_OK;
    }
    *buffer = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(estimate) + 8));
    if (*buffer == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    const int written = g3_compress_feature_to_buffer(set, *buffer, option);
    return written < 0 ? written : G3_OK;
}

// On success *set receives a new set and the return value is the number of bytes the record used.
// On failure *set is left untouched and every partly built block is freed.
int g3_decompress_feature(g3_features** set, const uint8_t* record, uint32_t length,
                          const g3_option* option) {
    if (set == nullptr || record == nullptr || option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (length < static_cast<uint32_t>(G3_FEATURE_HEADER_BYTES) || record[0] != kFeatureMagic ||
        !is_compatible_features(record[1])) {
        return G3_ERR_INVALID;
    }
    // The count comes from the header, and the table is sized to exactly that many entries.
    const int count = readLe16(record + 2);
    if (count > G3_MAX_FEATURES) {
        return G3_ERR_INVALID;
    }
    g3_features* built = g3_alloc_features(count);
    if (built == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    built->count = count;
    built->width = readLe16(record + 4);
    built->height = readLe16(record + 6);
    built->descriptor_type = record[8];
    built->coverage = record[9];
    built->finger_value = record[10];
    const int result = decompressFeature(built, record, length, record[1], option);
    if (result < 0) {
        g3_free_features(built);
        return result;
    }
    *set = built;
    return result;
}

// Checks that a set's image fits the size limit and that any map has the cell grid its image size
// implies.
int g3_check_feature_geometry(const g3_features* set) {
    if (set == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (set->width > G3_MAX_FEATURE_SIDE || set->height > G3_MAX_FEATURE_SIDE) {
        return G3_ERR_INVALID;
    }
    if (set->bit_map == nullptr && set->byte_map == nullptr) {
        return G3_OK;
    }
    // Extraction samples the maps every 4 pixels from pixel 8, with no cell
    // on a side shorter than 20 pixels.
    const int columns = g3_p1_columns(set->width);
    const int rows = g3_p1_rows(set->height);
    return set->map_width == columns && set->map_height == rows && columns > 0 && rows > 0
               ? G3_OK
               : G3_ERR_INVALID;
}

// The total leaves out the 'E' header and counts only sub-templates that pass the minimum. *count
// receives how many do. A null sub-template or an oversized set fails the whole estimate.
int estimate_enroll_feature_length(const g3_enroll_feature* enroll, int* count, int minFeatures,
                                   const g3_option* option) {
    if (enroll == nullptr || option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (enroll->features == nullptr || enroll->count < 0 || enroll->count > enroll->capacity) {
        return G3_ERR_INVALID;
    }
    int64_t total = 0;
    int stored = 0;
    for (int i = 0; i < enroll->count; ++i) {
        const g3_features* set = enroll->features[i];
        if (set == nullptr || set->count > G3_MAX_FEATURES) {
            return G3_ERR_INVALID;
        }
        if (passes(set, minFeatures)) {
            total += featureRecordLength(set, option);
            ++stored;
        }
    }
    // The margin covers the 'E' header and the 8 spare bytes the writer allocates.
    if (total > INT_MAX - G3_ENROLL_HEADER_BYTES - 8) {
        return G3_ERR_INVALID;
    }
    if (count != nullptr) {
        *count = stored;
    }
    return static_cast<int>(total);
}

int g3_compress_enroll_feature(const g3_enroll_feature* enroll, uint8_t** buffer, int* length,
                               const g3_option* option) {
    if (enroll == nullptr || length == nullptr || option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (checkEnrollFeature(enroll) != G3_OK) {
        return G3_ERR_INVALID;
    }
    const int minFeatures = option->min_subtemplate_features;
    int stored = 0;
    const int estimate = estimate_enroll_feature_length(enroll, &stored, minFeatures, option);
    if (estimate < 0) {
        return G3_ERR_INVALID;
    }
    *length = G3_ENROLL_HEADER_BYTES + estimate;
    if (buffer == nullptr) {
        return G3_OK;
    }
    uint8_t* out = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(*length) + 8));
    if (out == nullptr) {
        *buffer = nullptr;
        return G3_ERR_NO_MEMORY;
    }
    // The header count is the number of passing sub-templates, and the loop below skips the same
    // sets, so the record holds exactly that many 'G' records.
    writeEnrollHeader(out, stored, enroll->flag);
    int pos = G3_ENROLL_HEADER_BYTES;
    for (int i = 0; i < enroll->count; ++i) {
        const g3_features* set = enroll->features[i];
        if (!passes(set, minFeatures)) {
            continue;
        }
        const int written = g3_compress_feature_to_buffer(set, out + pos, option);
        if (written < 0) {
            KSFree(out);
            *buffer = nullptr;
            return written;
        }
        pos += written;
    }
    *buffer = out;
    return G3_OK;
}

// Writes the template record in chunks of at most bufferLength bytes. state carries the position
// between calls: total_bytes 0 starts a new record, and a return of 1 means the buffer filled and
// the caller should call again with the same state. G3_OK means the record is finished, and
// step_bytes holds each chunk's length.
int g3_compress_enroll_feature_multiple_step(const g3_enroll_feature* enroll, uint8_t* buffer,
                                             int bufferLength, g3_compress_step* state,
                                             const g3_option* option) {
    if (enroll == nullptr || buffer == nullptr || state == nullptr || option == nullptr ||
        bufferLength < G3_COMPRESS_STEP_MIN_BUFFER) {
        return G3_ERR_ARGUMENT;
    }
    if (checkEnrollFeature(enroll) != G3_OK) {
        return G3_ERR_INVALID;
    }
    const int minFeatures = option->min_subtemplate_features;
    int stored = 0;
    if (estimate_enroll_feature_length(enroll, &stored, minFeatures, option) < 0) {
        return G3_ERR_INVALID;
    }
    // Chunks carry only headers and entries, so a passing sub-template with a raw image or map is
    // refused before anything is written.
    for (int i = 0; i < enroll->count; ++i) {
        const g3_features* set = enroll->features[i];
        if (passes(set, minFeatures) &&
            (set->raw_image != nullptr || set->bit_map != nullptr || set->byte_map != nullptr)) {
            return G3_ERR_INVALID;
        }
    }
    state->step_bytes = 0;
    int pos = 0;
    if (state->total_bytes == 0) {
        state->subtemplate = 0;
        state->header_pending = 1;
        state->feature = 0;
        writeEnrollHeader(buffer, stored, enroll->flag);
        pos = G3_ENROLL_HEADER_BYTES;
    }
    // Ends a chunk early: records the bytes written so far and signals that more follow.
    auto full = [&]() {
        state->step_bytes = pos;
        state->total_bytes += pos;
        return 1;
    };
    for (; state->subtemplate < enroll->count; ++state->subtemplate) {
        const g3_features* set = enroll->features[state->subtemplate];
        if (!passes(set, minFeatures)) {
            continue;
        }
        // A 'G' header is never split across chunks. When the room left is too small, it waits for
        // the next call.
        if (state->header_pending != 0) {
            if (bufferLength - pos < G3_FEATURE_HEADER_BYTES) {
                return full();
            }
            const int result = writeFeatureHeader(set, buffer + pos);
            if (result != G3_OK) {
                return result;
            }
            pos += G3_FEATURE_HEADER_BYTES;
            state->header_pending = 0;
            state->feature = 0;
        }
        const int descriptorBytes = descriptorLength(set->descriptor_type, option);
        const int entryBytes = G3_FEATURE_ENTRY_BYTES + descriptorBytes;
        for (; state->feature < set->count; ++state->feature) {
            const g3_feature& feature = set->records[state->feature];
            if (!isValid(feature)) {
                continue;
            }
            // Entries are never split either. state->feature keeps the index, so the next call
            // resumes at this very feature.
            if (bufferLength - pos < entryBytes) {
                return full();
            }
            const int result = writeFeatureEntry(feature, buffer + pos, descriptorBytes);
            if (result != G3_OK) {
                return result;
            }
            pos += entryBytes;
        }
        // The next passing sub-template starts with its header.
        state->header_pending = 1;
        state->feature = 0;
    }
    state->step_bytes = pos;
    state->total_bytes += pos;
    return G3_OK;
}

// Reads a template record into a table the caller supplies, which must have room for the stored
// count. Each 'G' reader returns its length, and that moves pos to the next record.
int g3_decompress_enroll_feature(g3_enroll_feature* enroll, const uint8_t* record, uint32_t length,
                                 const g3_option* option) {
    if (enroll == nullptr || record == nullptr || option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (length < static_cast<uint32_t>(G3_ENROLL_HEADER_BYTES) || record[0] != kEnrollMagic ||
        record[1] != kRecordVersion) {
        return G3_ERR_INVALID;
    }
    const int stored = readLe16(record + 2);
    if (!g3_is_valid_enroll_size(stored)) {
        return G3_ERR_INVALID;
    }
    if (stored > enroll->capacity || enroll->features == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    enroll->count = stored;
    enroll->flag = record[13];
    uint32_t pos = G3_ENROLL_HEADER_BYTES;
    for (int i = 0; i < stored; ++i) {
        // Each record is given only the bytes that remain, so a truncated template fails in the
        // feature reader instead of being read past its end.
        const int read = g3_decompress_feature(&enroll->features[i], record + pos, length - pos, option);
        if (read < 0) {
            // On failure the sets decoded so far are freed and their slots nulled, so none of this
            // call's allocations stay in the table.
            for (int k = 0; k < i; ++k) {
                g3_free_features(enroll->features[k]);
                enroll->features[k] = nullptr;
            }
            return read;
        }
        pos += static_cast<uint32_t>(read);
    }
    return G3_OK;
}
