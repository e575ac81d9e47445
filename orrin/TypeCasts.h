/*
 * Answers whether an object belongs to a class and casts it down on that answer, with static_cast
 * instead of dynamic_cast. The casts ask is<>, which hands the question to TypeCastTraits: an
 * up-cast is settled at compile time, otherwise a specialisation opened by the macros calls the
 * isType written in its body. The cast forms differ in what a mismatch does: downcast stops the
 * process, dynamicDowncast gives null, and uncheckedDowncast relies on the caller's earlier test.
 */
#pragma once

#include "orrin/Assertions.h"

#include <memory>
#include <type_traits>

namespace Orrin {

// Tells whether an object of static type ArgType is an ExpectedType. Every class hierarchy that is cast
// with is<>/downcast<> specialises this with the macros below; an up-cast is always true.
template<typename ExpectedType, typename ArgType, bool isBaseType = std::is_base_of_v<ExpectedType, ArgType>>
struct TypeCastTraits {
    static bool isOfType(ArgType&)
    {
        // This body is compiled only when called, and pairs with a base ExpectedType pick the
        // other template, so reaching it means no specialisation matched and the build stops here.
        static_assert(isBaseType, "Missing TypeCastTraits specialisation for this pair of types");
        return false;
    }
};

template<typename ExpectedType, typename ArgType>
struct TypeCastTraits<ExpectedType, ArgType, true> {
    static bool isOfType(ArgType&) { return true; }
};

template<typename ExpectedType, typename ArgType>
inline bool is(ArgType& source)
{
    static_assert(std::is_base_of_v<ArgType, ExpectedType> || std::is_base_of_v<ExpectedType, ArgType>, "Unrelated types");
    // const is added to both types because the macros specialise on const ClassName; one
    // specialisation then answers for const and mutable objects alike.
    return TypeCastTraits<const ExpectedType, const ArgType>::isOfType(source);
}

template<typename ExpectedType, typename ArgType>
inline bool is(ArgType* source)
{
    // A null pointer is of no class, so it answers false and is never dereferenced.
    return source && is<ExpectedType>(*source);
}

template<typename ExpectedType, typename ArgType>
inline bool is(const std::unique_ptr<ArgType>& source)
{
    return source && is<ExpectedType>(*source);
}

// Carries the source's const over to the result, so a const Source gives a const Target and a cast
// cannot drop it.
template<typename Target, typename Source>
using MatchConstness = std::conditional_t<std::is_const_v<Source>, const Target, Target>;

// A checked down-cast: an object of another class stops the process.
template<typename Target, typename Source>
inline MatchConstness<Target, Source>& downcast(Source& source)
{
    static_assert(!std::is_same_v<Source, Target>, "Unnecessary cast to the same type");
    static_assert(std::is_base_of_v<Source, Target>, "Should be a down-cast");
    ORRIN_RELEASE_ASSERT(is<Target>(source));
    return static_cast<MatchConstness<Target, Source>&>(source);
}

template<typename Target, typename Source>
inline MatchConstness<Target, Source>* downcast(Source* source)
{
    static_assert(!std::is_same_v<Source, Target>, "Unnecessary cast to the same type");
    static_assert(std::is_base_of_v<Source, Target>, "Should be a down-cast");
    // Null passes the check and comes back as null; only a non-null object of another class stops
    // the process.
    ORRIN_RELEASE_ASSERT(!source || is<Target>(*source));
    return static_cast<MatchConstness<Target, Source>*>(source);
}

// For callers that have just tested the class themselves.
template<typename Target, typename Source>
inline MatchConstness<Target, Source>& uncheckedDowncast(Source& source)
{
    static_assert(std::is_base_of_v<Source, Target>, "Should be a down-cast");
    ORRIN_ASSERT(is<Target>(source));
    return static_cast<MatchConstness<Target, Source>&>(source);
}

template<typename Target, typename Source>
inline MatchConstness<Target, Source>* uncheckedDowncast(Source* source)
{
    static_assert(std::is_base_of_v<Source, Target>, "Should be a down-cast");
    ORRIN_ASSERT(!source || is<Target>(*source));
    return static_cast<MatchConstness<Target, Source>*>(source);
}

// Null when the object is not of the class.
template<typename Target, typename Source>
inline MatchConstness<Target, Source>* dynamicDowncast(Source& source)
{
    static_assert(std::is_base_of_v<Source, Target>, "Should be a down-cast");
    // The test precedes the static_cast, which by itself would accept any object of the base
    // class.
    if (!is<Target>(source))
        return nullptr;
    return static_cast<MatchConstness<Target, Source>*>(&source);
}

template<typename Target, typename Source>
inline MatchConstness<Target, Source>* dynamicDowncast(Source* source)
{
    if (!source)
        return nullptr;
    return dynamicDowncast<Target>(*source);
}

} // namespace Orrin

// Opens the specialisation for one class; the body defines `static bool isType(const ArgType&)` for each
// argument type it accepts. Use at global scope.
#define ORRIN_SPECIALIZE_TYPE_TRAITS_BEGIN(ClassName)                                            \
    namespace Orrin {                                                                           \
    template<typename ArgType>                                                                  \
    class TypeCastTraits<const ClassName, ArgType, false> {                                     \
    public:                                                                                     \
        static bool isOfType(ArgType& source) { return isType(source); }                        \
                                                                                                \
    private:

// Closes the class and then the namespace that the opening macro left open, so the two must be
// used as a pair.
#define ORRIN_SPECIALIZE_TYPE_TRAITS_END() \
    };                                     \
    }

#define SPECIALIZE_TYPE_TRAITS_BEGIN(ClassName) ORRIN_SPECIALIZE_TYPE_TRAITS_BEGIN(ClassName)
#define SPECIALIZE_TYPE_TRAITS_END() ORRIN_SPECIALIZE_TYPE_TRAITS_END()

using Orrin::is;
using Orrin::downcast;
using Orrin::dynamicDowncast;
using Orrin::uncheckedDowncast;
