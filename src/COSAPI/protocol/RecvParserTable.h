#pragma once
// The status tables of the reply parsers: each row maps one status value to
// an SDK code; a value that no row holds gets the table's default.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

struct RecvStatusRow {
    uint8_t status;
    COSRet code;
};

template <size_t N>
constexpr COSRet recvStatusLookup(const RecvStatusRow (&table)[N], uint8_t status, COSRet fallback) {
    for (const RecvStatusRow& row : table) {
        if (row.status == status) return row.code;
    }
    return fallback;
}
