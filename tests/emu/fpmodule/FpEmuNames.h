#pragma once
// Name tables of the emulator's enumerations, and their one lookup.
#include <array>
#include <cstddef>

namespace fpemu {

template <typename E>
struct Named {
    E value;
    const char* name;
};

template <typename E, size_t N>
constexpr const char* nameOf(const std::array<Named<E>, N>& table, E value) {
    for (const auto& row : table)
        if (row.value == value)
            return row.name;
    return "?";
}

}  // namespace fpemu
