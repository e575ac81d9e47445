#pragma once

// The type checker's memo tables: answers it works out once per check and looks up on every repetition, kept
// apart from its semantic state (scopes, the function being checked, loop and break context), which they
// never influence. Only the checker reads and writes them, and they live as long as it does, one check of
// one module: their keys are the module's interned types and the builtin table's entries, which stay put
// for that long, and nothing the check does later changes an answer already given.
//
// Overload resolution depends only on the candidates and on the argument types, which are interned, and a
// module makes the same few choices over and over: each distinct question is resolved once. The types the
// first resolution creates in the store are the ones any repetition would ask for.

#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/Overload.h"
#include "orrin/HashMap.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace WGSL {

struct OverloadedDeclaration;
struct Type;

// Spreads every input bit over the whole word (the finalizer of SplitMix64): the memo tables below index by
// the low bits, and their keys are aligned pointers and float bit patterns whose low bits are mostly zero.
inline uint64_t mixHash(uint64_t value)
{
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// A map that only grows, for the checker's memo tables: open addressing with linear probing over one array,
// so a lookup is a hash and usually one compare, and nothing is allocated per entry.
template<typename Key, typename Value, typename Hash>
class GrowOnlyCache {
public:
    // The entry of the key, or null.
    Value* find(const Key& key, size_t hash)
    {
        if (m_slots.isEmpty())
            return nullptr;
        size_t mask = m_slots.size() - 1;
        // The mask keeps every index inside the table.
        Slot* slots = m_slots.mutableSpan().data();
        for (size_t index = hash & mask;; index = (index + 1) & mask) {
            auto& slot = slots[index];
            if (!slot.used)
                return nullptr;
            if (slot.hash == hash && slot.key == key)
                return &slot.value;
        }
    }

    // The key must not be present yet.
    Value& add(Key&& key, size_t hash, Value&& value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t mask = m_slots.size() - 1;
        size_t index = hash & mask;
        while (m_slots[index].used)
            index = (index + 1) & mask;
        auto& slot = m_slots[index];
        slot.used = true;
        slot.hash = hash;
        slot.key = std::move(key);
        slot.value = std::move(value);
        ++m_count;
        return slot.value;
    }

    static size_t hashOf(const Key& key) { return Hash()(key); }

private:
    struct Slot {
        bool used { false };
        size_t hash { 0 };
        Key key { };
        Value value { };
    };

    void grow()
    {
        Orrin::Vector<Slot> old = std::move(m_slots);
        m_slots = Orrin::Vector<Slot>();
        m_slots.grow(old.isEmpty() ? 64 : old.size() * 2);
        size_t mask = m_slots.size() - 1;
        for (auto& slot : old.mutableSpan()) {
            if (!slot.used)
                continue;
            size_t index = slot.hash & mask;
            while (m_slots[index].used)
                index = (index + 1) & mask;
            m_slots[index] = std::move(slot);
        }
    }

    Orrin::Vector<Slot> m_slots;
    size_t m_count { 0 };
};

struct OverloadChoiceKey {
    // Questions with more types than this are not remembered.
    static constexpr unsigned capacity = 12;
    const OverloadedDeclaration* entry { nullptr };
    uint8_t valueArgumentCount { 0 };
    uint8_t typeArgumentCount { 0 };
    // The value argument types, then the explicit template arguments; only that many are read.
    std::array<const Type*, capacity> types;
    bool operator==(const OverloadChoiceKey& other) const
    {
        if (entry != other.entry || valueArgumentCount != other.valueArgumentCount || typeArgumentCount != other.typeArgumentCount)
            return false;
        return std::equal(types.begin(), types.begin() + valueArgumentCount + typeArgumentCount, other.types.begin());
    }
};
struct OverloadChoiceKeyHash {
    size_t operator()(const OverloadChoiceKey& key) const
    {
        // A multiply per type orders the types; one final mix spreads the bits.
        uint64_t hash = reinterpret_cast<uintptr_t>(key.entry) ^ (key.valueArgumentCount | key.typeArgumentCount << 8);
        unsigned count = key.valueArgumentCount + key.typeArgumentCount;
        for (unsigned i = 0; i < count; ++i)
            hash = hash * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<uintptr_t>(key.types[i]);
        return static_cast<size_t>(mixHash(hash));
    }
};
struct OverloadChoice {
    OverloadChoice() = default;
    explicit OverloadChoice(std::optional<SelectedOverload>&& overload)
        : overload(std::move(overload))
    {
    }
    std::optional<SelectedOverload> overload;
    // The forms a call evaluated after shader creation uses; see chooseOverloadForInferredArguments.
    bool hasConcreteForms { false };
    Orrin::Vector<const Type*, 8> concreteParameters;
    const Type* concreteResult { nullptr };
};

// A builtin call target as the checker resolves it: the name the call is recorded under and its table entry
// (null: none), whose row says what a call asks beyond its overloads; made once per name or constructed type.
struct BuiltinCallee {
    Orrin::String name;
    const OverloadedDeclaration* entry { nullptr };
};

// An operator's spelling and table entry, found once per checker rather than once per use.
struct OperatorEntry {
    Orrin::String spelling;
    const OverloadedDeclaration* entry { nullptr };
};

struct OverloadMemo {
    // Each choice has a place of its own: the probed slots stay small, and a choice stays put while the
    // table grows.
    GrowOnlyCache<OverloadChoiceKey, std::unique_ptr<OverloadChoice>, OverloadChoiceKeyHash> overloadChoices;
    // The callee of a vector, matrix or scalar type's constructor. Each record has a place of its own, so
    // that a reference to it stays good while the nested calls it names add more.
    Orrin::HashMap<const Type*, BuiltinCallee*> constructorCallees;
    Orrin::Vector<std::unique_ptr<BuiltinCallee>> callees;
    OperatorEntry binaryOperators[static_cast<unsigned>(AST::BinaryOperation::ShortCircuitOr) + 1];
    OperatorEntry unaryOperators[static_cast<unsigned>(AST::UnaryOperation::Not) + 1];
};

} // namespace WGSL
