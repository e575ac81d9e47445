#pragma once

#include "orrin/HashMap.h"
#include "orrin/text/String.h"

#include <utility>

namespace WGSL {

// Name lookup through a chain of nested contexts, innermost first. Only the outermost context may
// refer to a read-only map of global names, and it is consulted last, so any declaration shadows a
// global name spelt the same.
template<typename Value>
class ContextProvider {
public:
    using GlobalMap = Orrin::HashMap<Orrin::String, Value>;

    class Context {
    public:
        Context(const Context* parent, const GlobalMap* globals)
            : m_parent(parent)
            , m_globals(globals)
        {
        }

        const Value* lookup(const Orrin::String& name) const
        {
            for (const Context* context = this; context; context = context->m_parent) {
                // Most statement contexts declare nothing; skipping them costs one test.
                if (!context->m_map.isEmpty()) {
                    auto iterator = context->m_map.find(name);
                    if (iterator != context->m_map.end())
                        return &iterator->value;
                }
                if (!context->m_parent && context->m_globals) {
                    auto iterator = context->m_globals->find(name);
                    if (iterator != context->m_globals->end())
                        return &iterator->value;
                }
            }
            return nullptr;
        }

        const Value* add(const Orrin::String& name, const Value& value)
        {
            auto result = m_map.add(name, value);
            if (!result.inserted)
                return nullptr;
            return &result.entry->value;
        }

    private:
        const Context* m_parent;
        const GlobalMap* m_globals;
        Orrin::HashMap<Orrin::String, Value> m_map;
    };

    // Opens one context for as long as it lives; guards close in reverse order of opening.
    class ContextScope {
    public:
        explicit ContextScope(ContextProvider* provider)
            : m_provider(provider)
            , m_previousContext(provider->m_context)
            , m_context(provider->m_context, nullptr)
        {
            // The guard lives on the caller's stack and takes itself out again when it dies.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
            provider->m_context = &m_context;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        }

        ~ContextScope() { m_provider->m_context = m_previousContext; }

        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;

    private:
        friend class ContextProvider;

        // The outermost context of a provider.
        ContextScope(ContextProvider* provider, const GlobalMap* globals)
            : m_provider(provider)
            , m_previousContext(nullptr)
            , m_context(nullptr, globals)
        {
            provider->m_context = &m_context;
        }

        ContextProvider* m_provider;
        Context* m_previousContext;
        Context m_context;
    };

    ContextProvider()
        : m_globalScope(this, nullptr)
    {
    }

    explicit ContextProvider(const GlobalMap& globals)
        : m_globalScope(this, &globals)
    {
    }

    ContextProvider(const ContextProvider&) = delete;
    ContextProvider& operator=(const ContextProvider&) = delete;

    // Binds the name in the current context, unless that context already binds it: then nothing
    // changes and the answer is null. Enclosing contexts are not consulted, so this may shadow.
    const Value* introduceVariable(const Orrin::String& name, const Value& value) { return m_context->add(name, value); }

    const Value* readVariable(const Orrin::String& name) const { return m_context->lookup(name); }

private:
    Context* m_context { nullptr };
    ContextScope m_globalScope;
};

} // namespace WGSL
