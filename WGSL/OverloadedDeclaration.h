#pragma once

#include "WGSL/BuiltinTraits.h"
#include "WGSL/ConstantFunctions.h"
#include "WGSL/Overload.h"
#include "WGSL/WGSLEnums.h"
#include "orrin/HashMap.h"
#include "orrin/OptionSet.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"
#include <cstdint>

namespace WGSL {

class TypeStore;

// Makes an entry's candidates from the shared builtin store; runs once per process.
using CandidateBuilder = Orrin::Vector<OverloadCandidate> (*)(TypeStore&);

// One builtin operator, value constructor or function: how calls to its spelling are typed and checked.
struct OverloadedDeclaration {
    enum class Kind : uint8_t {
        Operator = 0,
        Constructor = 1,
        Function = 2,
    };

    Kind kind { Kind::Function };
    bool mustUse { true };
    ConstantFunction constantFunction { nullptr };
    ValidateFunction validateFunction { nullptr };
    Orrin::OptionSet<ShaderStage> visibility;
    CandidateBuilder candidateBuilder { nullptr };
    BuiltinTraits traits;
    // In preference order: of two equally good candidates resolution keeps the earlier.
    Orrin::Vector<OverloadCandidate> overloads;
};

using OverloadedOperations = Orrin::HashMap<Orrin::String, OverloadedDeclaration>;

// The process-wide table, built on the first call under a once-only guard and never changed or freed.
const OverloadedOperations& sharedOverloadedOperations();

// What ShaderModule::lookupOverload answers: the entry of a spelling, or null. The name must not be null.
const OverloadedDeclaration* lookupBuiltinDeclaration(const Orrin::String& name);

// How many times the table was built in this process (0 or 1); lets tests see the guard hold.
unsigned builtinTableConstructionCount();

} // namespace WGSL
