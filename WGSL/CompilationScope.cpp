#include "WGSL/CompilationScope.h"

#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"

namespace WGSL {

CompilationScope::CompilationScope(ShaderModule& module)
    : m_module(module)
    , m_builderState(module.m_astBuilder.saveCurrentState())
    , m_undoLogSize(module.m_undoLog.size())
    , m_overrideValidationsSize(module.m_overrideValidations.size())
    , m_typeCount(module.m_types.typeCount())
    , m_typeCacheKeyCount(module.m_types.cache().keyCount())
    , m_usageFlags(module.m_usageFlags)
{
    if (!m_module.m_compilationScopeDepth)
        m_module.m_unscopedUsageFlags = m_module.m_usageFlags;
    ++m_module.m_compilationScopeDepth;
}

// The flag is carried over rather than cleared: moving an already moved-from scope must not give a second
// live scope, which would close the same opening twice.
CompilationScope::CompilationScope(CompilationScope&& other)
    : m_movedFrom(other.m_movedFrom)
    , m_module(other.m_module)
    , m_builderState(other.m_builderState)
    , m_undoLogSize(other.m_undoLogSize)
    , m_overrideValidationsSize(other.m_overrideValidationsSize)
    , m_typeCount(other.m_typeCount)
    , m_typeCacheKeyCount(other.m_typeCacheKeyCount)
    , m_usageFlags(other.m_usageFlags)
{
    other.m_movedFrom = true;
}

// The order matters: undo actions run while every node they touch still exists, the cache forgets its
// entries before the types they point at go, and deferred validations (which may refer to nodes and
// types) are gone before either.
CompilationScope::~CompilationScope()
{
    if (m_movedFrom)
        return;

    auto& validations = m_module.m_overrideValidations;
    ORRIN_RELEASE_ASSERT(validations.size() >= m_overrideValidationsSize);
    validations.shrink(m_overrideValidationsSize);

    auto& undoLog = m_module.m_undoLog;
    ORRIN_RELEASE_ASSERT(undoLog.size() >= m_undoLogSize);
    undoLog.undoTo(m_undoLogSize);

    ORRIN_RELEASE_ASSERT(m_module.m_compilationScopeDepth);
    if (!--m_module.m_compilationScopeDepth && undoLog.hasBuffer())
        undoLog.release();

    m_module.m_types.cache().shrink(m_typeCacheKeyCount);
    m_module.m_types.shrinkTypes(m_typeCount);

    m_module.releaseHeldConstants(m_module.m_astBuilder.nodesMadeSince(m_builderState));
    m_module.m_astBuilder.restore(std::move(m_builderState));

    m_module.m_usageFlags = m_usageFlags;
}

} // namespace WGSL
