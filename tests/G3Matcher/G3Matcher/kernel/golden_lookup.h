#pragma once
// Lookup of a golden value by name in a table written by one of the
// reference models; a missing name fails the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

template <typename Entry, size_t N>
uint64_t goldenLookup(const Entry (&table)[N], const std::string& name) {
    static const std::map<std::string, uint64_t> byName = [&table] {
        std::map<std::string, uint64_t> t;
        for (const Entry& g : table) {
            t.emplace(g.name, g.value);
        }
        return t;
    }();
    auto it = byName.find(name);
    if (it == byName.end()) {
        ADD_FAILURE() << "no golden value " << name;
        return 0;
    }
    return it->second;
}
