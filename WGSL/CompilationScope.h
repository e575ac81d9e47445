#pragma once

#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/Reflection.h"
#include "WGSL/UsageFlags.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include <cstddef>

namespace WGSL {

class ShaderModule;

// Makes a stretch of work on a module temporary: closing it undoes the tree edits made since it opened,
// newest first, drops the deferred validations, types, cache entries and nodes added since, and puts back
// the usage flags it found.
// Scopes on one module nest and close in reverse order of opening.
class CompilationScope {
public:
    explicit CompilationScope(ShaderModule&);
    CompilationScope(CompilationScope&&);
    CompilationScope(const CompilationScope&) = delete;
    CompilationScope& operator=(const CompilationScope&) = delete;
    CompilationScope& operator=(CompilationScope&&) = delete;
    ~CompilationScope();

private:
    bool m_movedFrom { false };
    ShaderModule& m_module;
    AST::Builder::State m_builderState;
    size_t m_undoLogSize;
    size_t m_overrideValidationsSize;
    size_t m_typeCount;
    size_t m_typeCacheKeyCount;
    UsageFlags m_usageFlags;
};

// The success of prepare: one reflection record per prepared entry point, keyed by its name in the source,
// and the open scope that keeps the prepared tree until this is destroyed.
struct PrepareResult {
    PrepareResult(Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation>&& entryPoints, CompilationScope&& compilationScope)
        : entryPoints(std::move(entryPoints))
        , compilationScope(std::move(compilationScope))
    {
    }
    PrepareResult(PrepareResult&&) = default;
    PrepareResult(const PrepareResult&) = delete;
    PrepareResult& operator=(const PrepareResult&) = delete;

    // Members are destroyed in reverse order: the scope closes first, then the map goes.
    Orrin::HashMap<Orrin::String, Reflection::EntryPointInformation> entryPoints;
    CompilationScope compilationScope;
};

} // namespace WGSL
