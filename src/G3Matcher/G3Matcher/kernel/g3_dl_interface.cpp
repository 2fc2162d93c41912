/*
 * Loads trained weights over the built-in neutral tables. g3_dl_init_weight_tables tries one file
 * per table, "<folder><name>.bin", decodes it as little-endian 32-bit words and records each
 * success in a flag list with one entry per table. It then logs every table that is still
 * unloaded. g3_dl_weight_table_is_neutral finds a table by its address and reports that table's
 * flag.
 */
#include "g3_dl_interface.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dl_fixed.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";

// Tables replaced by trained weights, by their place in g3_weight_tables.
std::vector<bool>& loaded_flags() {
    // Created on first use, in g3_weight_tables order. Nothing here clears a flag, so once set it
    // stays set for the life of the process.
    static std::vector<bool> flags(g3_weight_table_count, false);
    return flags;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

enum class Load { Missing, Loaded, Rejected };

// Reads a whole table file into words; the table is touched only when the
// file holds exactly its words.
Load load_table(const G3WeightTable& table, const std::string& path) {
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (raw == nullptr) {
        return Load::Missing;
    }
    std::unique_ptr<std::FILE, FileCloser> file(raw);
    const size_t bytes = table.count * 4;
    // One byte more than the table needs is read, so a longer file shows up as got > bytes and is
    // refused, just like a shorter one.
    std::vector<unsigned char> data(bytes + 1);
    const size_t got = std::fread(data.data(), 1, data.size(), file.get());
    // ferror also refuses a read that stopped on an error, even when the byte count happens to
    // match.
    if (got != bytes || std::ferror(file.get()) != 0) {
        output_log(G3_LOG_ERROR, kTag, "g3_dl_interface.cpp", "g3_dl_init_weight_tables",
                   __LINE__, "weight table %s: %s holds %zu%s bytes, expected %zu", table.name,
                   path.c_str(), got, got > bytes ? " or more" : "", bytes);
        return Load::Rejected;
    }
    for (size_t k = 0; k < table.count; ++k) {
        const unsigned char* b = data.data() + 4 * k;
        // The bytes are put together explicitly as little-endian, so the words do not depend on
        // the host's byte order; wrap32 then turns them into signed words.
        const uint32_t v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        table.words[k] = dlfix::wrap32(v);
    }
    return Load::Loaded;
}

}  // namespace

int g3_dl_init_weight_tables(const char* folder) {
    // The folder is joined to the table name as it is, so it must end with its slash.
    const std::string base = folder != nullptr ? folder : G3_DL_WEIGHT_FOLDER;
    std::vector<bool>& loaded = loaded_flags();
    int count = 0;
    for (size_t t = 0; t < g3_weight_table_count; ++t) {
        const G3WeightTable& table = g3_weight_tables[t];
        const std::string path = base + table.name + ".bin";
        if (load_table(table, path) == Load::Loaded) {
            loaded[t] = true;
            ++count;
            output_log(G3_LOG_INFO, kTag, "g3_dl_interface.cpp", "g3_dl_init_weight_tables",
                       __LINE__, "weight table %s loaded from %s", table.name, path.c_str());
        }
    }
    for (size_t t = 0; t < g3_weight_table_count; ++t) {
        if (!loaded[t]) {
            output_log(G3_LOG_INFO, kTag, "g3_dl_interface.cpp", "g3_dl_init_weight_tables",
                       __LINE__, "neutral weight table in use: %s (%zu words)",
                       g3_weight_tables[t].name, g3_weight_tables[t].count);
        }
    }
    return count;
}

bool g3_dl_weight_table_is_neutral(const int32_t* table) {
    for (size_t t = 0; t < g3_weight_table_count; ++t) {
        if (g3_weight_tables[t].words == table) {
            return !loaded_flags()[t];
        }
    }
    return false;
}
