#pragma once
// Golden values by name, from a table of {name, value} entries that a
// reference model wrote; a name the table lacks fails the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace golden {

template <typename Entry, size_t N>
uint64_t lookup(const Entry (&table)[N], const std::string& name) {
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

}  // namespace golden
