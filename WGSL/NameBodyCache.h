#pragma once

#include "orrin/text/String.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace WGSL {

// A small direct-mapped cache from a name to what a pass found for it. Identifiers spelt alike share one string
// body (the lexer hands out one per distinct word), so while no body is freed the body's address stands for the
// text: most look-ups are answered by one compare, without hashing the name or probing the pass's tables.
template<typename Value, size_t entryCount = 512>
class NameBodyCache {
public:
    // The cached answer for the name, or `find(name)`, kept for the next look-up of that body.
    template<typename Find>
    Value lookUp(const Orrin::String& name, const Find& find)
    {
        auto* impl = name.impl();
        auto& entry = m_entries[(reinterpret_cast<uintptr_t>(impl) >> 4) % entryCount];
        if (entry.impl == impl && impl) [[likely]]
            return entry.value;
        return fill(entry, name, find);
    }

private:
    struct Entry {
        const Orrin::StringImpl* impl { nullptr };
        Value value { };
    };

    // Out of line, so that the hits need no registers saved.
    template<typename Find>
    [[gnu::noinline]] static Value fill(Entry& entry, const Orrin::String& name, const Find& find)
    {
        Value value = find(name);
        entry = { name.impl(), value };
        return value;
    }

    std::array<Entry, entryCount> m_entries { };
};

} // namespace WGSL
