#include "WGSL/TypeChecker.h"

#include <mutex>

namespace WGSL {

const BindingMap& TypeChecker::sharedBuiltinBindings()
{
    static std::once_flag once;
    static BindingMap* bindings;
    std::call_once(once, [] {
        bindings = new BindingMap;
    });
    return *bindings;
}

} // namespace WGSL
