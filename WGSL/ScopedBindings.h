#pragma once

#include "orrin/Assertions.h"
#include "orrin/HashMap.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace WGSL {

// Names bound in nested scopes, found innermost first, as ContextProvider finds them, but with one hash
// probe per lookup however deep the scopes: each name maps to its innermost binding, and closing a scope
// restores the bindings that its own ones shadowed. For passes that look up every identifier of a function.
template<typename Value>
class ScopedBindings {
public:
    // Opens a scope for as long as it lives.
    class Scope {
    public:
        explicit Scope(ScopedBindings& bindings)
            : m_bindings(bindings)
        {
            m_bindings.openScope();
        }
        ~Scope() { m_bindings.closeScope(); }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ScopedBindings& m_bindings;
    };

    using Entries = Orrin::Vector<std::pair<Orrin::String, Value>>;

    // The number of scopes open, the outermost one (which never closes) not counted.
    uint32_t depth() const { return m_depth; }

    void openScope() { ++m_depth; }

    void closeScope() { closeScope(nullptr); }

    // Closes the innermost scope and hands back what it bound, in no particular order.
    Entries closeScopeTakingEntries()
    {
        Entries entries;
        closeScope(&entries);
        return entries;
    }

    // Binds the name in the innermost scope, unless that scope binds it already: then nothing changes and
    // the answer is null. Outer bindings are shadowed, not consulted.
    const Value* introduce(const Orrin::String& name, const Value& value)
    {
        ORRIN_RELEASE_ASSERT(m_bindings.size() < none);
        auto index = static_cast<uint32_t>(m_bindings.size());
        auto result = m_map.add(name, index);
        uint32_t shadowed = none;
        if (!result.inserted) {
            shadowed = result.entry->value;
            if (shadowed != none && m_bindings[shadowed].depth == m_depth)
                return nullptr;
            result.entry->value = index;
        }
        m_bindings.append(Binding { name, value, m_depth, shadowed });
        return &m_bindings.last().value;
    }

    // Binds the name in the innermost scope, replacing what that scope bound it to, if anything.
    void set(const Orrin::String& name, const Value& value)
    {
        ORRIN_RELEASE_ASSERT(m_bindings.size() < none);
        auto index = static_cast<uint32_t>(m_bindings.size());
        auto result = m_map.add(name, index);
        uint32_t shadowed = none;
        if (!result.inserted) {
            shadowed = result.entry->value;
            if (shadowed != none && m_bindings[shadowed].depth == m_depth) {
                m_bindings[shadowed].value = value;
                return;
            }
            result.entry->value = index;
        }
        m_bindings.append(Binding { name, value, m_depth, shadowed });
    }

    // Valid until the next binding is made.
    const Value* lookup(const Orrin::String& name) const
    {
        if (m_bindings.isEmpty())
            return nullptr;
        auto iterator = m_map.find(name);
        return iterator == m_map.end() || iterator->value == none ? nullptr : &m_bindings[iterator->value].value;
    }

private:
    void closeScope(Entries* entries)
    {
        ORRIN_RELEASE_ASSERT(m_depth);
        // A scope's bindings are the last ones made: the scopes opened since have closed already.
        while (!m_bindings.isEmpty() && m_bindings.last().depth == m_depth) {
            auto& binding = m_bindings.last();
            // A name no outer scope binds keeps its entry, marked unbound: removing it would shrink the map at
            // every closing scope and grow it again at the next, one rehash each way.
            *m_map.getPointer(binding.name) = binding.shadowed;
            if (entries)
                entries->append({ std::move(binding.name), std::move(binding.value) });
            m_bindings.removeLast();
        }
        --m_depth;
    }

    static constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

    struct Binding {
        Orrin::String name;
        Value value;
        uint32_t depth;
        uint32_t shadowed;
    };

    // Each name maps to its innermost binding, or to none once no open scope binds it.
    Orrin::HashMap<Orrin::String, uint32_t> m_map;
    // Room for a small function's names without a heap block.
    Orrin::Vector<Binding, 8> m_bindings;
    uint32_t m_depth { 0 };
};

} // namespace WGSL
