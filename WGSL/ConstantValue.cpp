/*
 * Copies, destroys, indexes, measures and prints compile-time WGSL values, and shares them between
 * holders through a counted box. Copying or destroying an array or structure puts its nested
 * values on a work list, and a loop then handles them one level at a time. That scheme needs
 * destinations that stay at their address until filled, and values that are emptied before they
 * are destroyed. Copies of an OptionalConstantValue share one box; replacing or changing the value
 * reuses the box when its count is one and otherwise leaves it to the other holders.
 */
#include "WGSL/ConstantValue.h"

#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"
#include "orrin/Vector.h"
#include "orrin/text/PrintStream.h"
#include <cmath>
#include <limits>
#include <new>

namespace WGSL {

// ConstantValue::get calls this when the variant holds another alternative. It must not return,
// since get dereferences a null pointer right after.
void constantValueBadAccess()
{
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Only arrays and structures hold values that can hold values again; vectors and matrices hold scalars.
static bool nests(const ConstantValue& value)
{
    return value.is<ConstantArray>() || value.is<ConstantStruct>();
}

// The elements of an array all have one type, so the first tells whether any nests.
static bool elementsNest(const Orrin::FixedVector<ConstantValue>& elements)
{
    return !elements.isEmpty() && nests(elements[0]);
}

namespace {

// A copy still to be made: the destination holds a placeholder until its turn.
struct PendingCopy {
    // Points into a container that already has its final size; a resize or rehash before the
    // copy's turn would leave it dangling.
    ConstantValue* destination;
    const ConstantValue* source;
};
using PendingCopies = Orrin::Vector<PendingCopy>;

// Nested values taken out of a value being destroyed, each destroyed in turn once its own nested values are out.
struct PendingDestructions {
    Orrin::Vector<Orrin::FixedVector<ConstantValue>> arrays;
    Orrin::Vector<ConstantStruct::Fields> structures;
};

} // namespace

// Elements that nest: each waits in `pending`.
static void copyElements(Orrin::FixedVector<ConstantValue>& destination, const Orrin::FixedVector<ConstantValue>& source, PendingCopies& pending)
{
    // `destination` must already have as many elements as `source`, because their addresses are
    // recorded here and written to later.
    for (size_t index = 0; index < source.size(); ++index)
        pending.append({ &destination[index], &source[index] });
}

static void copyFields(ConstantStruct::Fields& destination, const ConstantStruct::Fields& source, PendingCopies& pending)
{
    if (source.isEmpty())
        return;
    // Sized as the map's own copy is and filled in the source's order, so every entry lands in the slot the map's
    // copy would give it (and walks over the fields keep their order); nothing rehashes, so the entries stay put.
    destination.reserveInitialCapacity(source.size());
    for (auto& entry : source) {
        // Scalars, vectors and matrices go no deeper, so they are copied at once instead of
        // waiting in the list.
        if (!nests(entry.value)) {
            destination.add(entry.key, entry.value);
            continue;
        }
        // The placeholder claims the slot so that its address can be queued; completeCopies
        // overwrites it.
        auto added = destination.add(entry.key, ConstantValue());
        pending.append({ &added.entry->value, &entry.value });
    }
}

// Each round fills one level and queues the level below, so the stack does not grow with the
// nesting. Entries are taken from the end, but the order does not affect the result, since each
// one writes to its own destination.
static void completeCopies(PendingCopies& pending)
{
    while (!pending.isEmpty()) {
        // The two pointers are copied out first, because the appends below may move the list's
        // storage.
        auto [destination, source] = pending.takeLast();
        if (auto* array = source->getIf<ConstantArray>()) {
            // Elements that hold no arrays or structures can go through the vector's own copy,
            // which then cannot recurse.
            if (!elementsNest(array->elements)) {
                destination->emplace<ConstantArray>(Orrin::FixedVector<ConstantValue>(array->elements));
                continue;
            }
            // The array gets its full size before any element address is queued.
            auto& elements = destination->emplace<ConstantArray>(array->elements.size()).elements;
            copyElements(elements, array->elements, pending);
        } else if (auto* structure = source->getIf<ConstantStruct>())
            copyFields(destination->emplace<ConstantStruct>().fields, structure->fields, pending);
        else
            *destination = *source;
    }
}

// Moves the storage out and leaves `value` behind as a shell. This relies on a moved-from vector
// or map being empty, so that the shell's destructor finds nothing to descend into.
static void takeNested(ConstantValue& value, PendingDestructions& pending)
{
    if (auto* array = value.getIf<ConstantArray>()) {
        if (elementsNest(array->elements))
            pending.arrays.append(std::move(array->elements));
    } else if (auto* structure = value.getIf<ConstantStruct>()) {
        // Fields differ in type, so one entry cannot answer for the rest as it does in an array;
        // the map is taken whether or not anything in it nests.
        if (!structure->fields.isEmpty())
            pending.structures.append(std::move(structure->fields));
    }
}

// Each value taken out is destroyed only after its own nested values were taken out of it, so no destruction
// goes deeper than one level.
static void completeDestructions(PendingDestructions& pending)
{
    while (!pending.arrays.isEmpty() || !pending.structures.isEmpty()) {
        if (!pending.arrays.isEmpty()) {
            // `elements` is destroyed at the end of this branch, after the loop has emptied
            // whatever nests in it. The appends in takeNested do not disturb it, since it has
            // already left the list.
            auto elements = pending.arrays.takeLast();
            for (auto& element : elements)
                takeNested(element, pending);
        } else {
            auto fields = pending.structures.takeLast();
            for (auto& entry : fields)
                takeNested(entry.value, pending);
        }
    }
}

ConstantArray::ConstantArray(size_t size)
    : elements(size)
{
}

ConstantArray::ConstantArray(Orrin::FixedVector<ConstantValue>&& elements)
    : elements(std::move(elements))
{
}

// Copying nested elements through the vector would call this constructor again for each level.
// They start as placeholders of the right count instead and are filled by the loop; other elements
// are complete after the initialiser.
ConstantArray::ConstantArray(const ConstantArray& other)
    : elements(elementsNest(other.elements) ? Orrin::FixedVector<ConstantValue>(other.elements.size()) : other.elements)
{
    if (!elementsNest(other.elements))
        return;
    PendingCopies pending;
    copyElements(elements, other.elements, pending);
    completeCopies(pending);
}

ConstantArray& ConstantArray::operator=(const ConstantArray& other)
{
    // The copy is finished before the old elements go, so `other` may live inside this very array.
    // As a member of a temporary, `elements` is then moved rather than copied a second time.
    if (this != &other)
        elements = ConstantArray(other).elements;
    return *this;
}

ConstantArray::~ConstantArray()
{
    // Elements that do not nest, or an empty array, are left to the member's own destructor.
    if (!elementsNest(elements))
        return;
    PendingDestructions pending;
    pending.arrays.append(std::move(elements));
    completeDestructions(pending);
}

// The element is returned as a copy, so indexing an array of arrays copies the whole inner array.
ConstantValue ConstantArray::operator[](unsigned index) const
{
    ORRIN_RELEASE_ASSERT(index < elements.size());
    return elements[index];
}

ConstantVector::ConstantVector(size_t size)
    : elements(size)
{
}

ConstantVector::ConstantVector(Orrin::FixedVector<ConstantValue>&& elements)
    : elements(std::move(elements))
{
}

ConstantValue ConstantVector::operator[](unsigned index) const
{
    ORRIN_RELEASE_ASSERT(index < elements.size());
    return elements[index];
}

ConstantMatrix::ConstantMatrix(uint32_t columns, uint32_t rows, Orrin::FixedVector<ConstantValue>&& elements)
    : columns(columns)
    , rows(rows)
    , elements(std::move(elements))
{
    // The parameter of the same name has been moved from by now, hence `this->elements`. The
    // product is taken in 64 bits because 65536 * 65536 would wrap to 0 in 32 bits and match an
    // empty vector.
    ORRIN_RELEASE_ASSERT(static_cast<uint64_t>(columns) * rows == this->elements.size());
}

ConstantMatrix::ConstantMatrix(uint32_t columns, uint32_t rows, const Orrin::FixedVector<ConstantValue>& elements)
    : columns(columns)
    , rows(rows)
    , elements(elements)
{
    ORRIN_RELEASE_ASSERT(static_cast<uint64_t>(columns) * rows == this->elements.size());
}

// The map is built by placement new in fastMalloc memory, so it must be released as
// ~ConstantStruct does, with an explicit destructor call and fastFree, and not with delete.
static ConstantStruct::Fields& allocateFields()
{
    void* memory = Orrin::fastMalloc(sizeof(ConstantStruct::Fields));
    return *new (memory) ConstantStruct::Fields;
}

static ConstantStruct::Fields& allocateFields(ConstantStruct::Fields&& other)
{
    void* memory = Orrin::fastMalloc(sizeof(ConstantStruct::Fields));
    return *new (memory) ConstantStruct::Fields(std::move(other));
}

ConstantStruct::ConstantStruct()
    : fields(allocateFields())
{
}

ConstantStruct::ConstantStruct(const ConstantStruct& other)
    : fields(allocateFields())
{
    PendingCopies pending;
    copyFields(fields, other.fields, pending);
    completeCopies(pending);
}

// A move still allocates: the new structure gets a map of its own to move the contents into, and
// the source keeps its allocation, which its destructor will free.
ConstantStruct::ConstantStruct(ConstantStruct&& other)
    : fields(allocateFields(std::move(other.fields)))
{
}

ConstantStruct& ConstantStruct::operator=(const ConstantStruct& other)
{
    if (this != &other) {
        ConstantStruct copy(other);
        // A reference member cannot be bound anew, so the contents of the maps are swapped. The
        // old fields leave with `copy`, and its destructor takes them apart level by level.
        fields.swap(copy.fields);
    }
    return *this;
}

ConstantStruct& ConstantStruct::operator=(ConstantStruct&& other)
{
    if (this != &other)
        fields = std::move(other.fields);
    return *this;
}

ConstantStruct::~ConstantStruct()
{
    PendingDestructions pending;
    // Once the nested values are out, the entries left in the map are shallow, and destroying the
    // map below does not recurse.
    for (auto& entry : fields)
        takeNested(entry.value, pending);
    completeDestructions(pending);
    // The map lies inside the allocation, so its destructor has to run before the memory is freed.
    fields.~Fields();
    Orrin::fastFree(&fields);
}

ConstantValue ConstantMatrix::operator[](unsigned index) const
{
    ORRIN_RELEASE_ASSERT(index < columns);
    Orrin::FixedVector<ConstantValue> column(rows);
    // With 3 columns of 2 rows, column 1 is built from elements 2 and 3.
    for (uint32_t row = 0; row < rows; ++row)
        column[row] = elements[index * rows + row];
    return ConstantVector(std::move(column));
}

// One past the last valid index, which for a matrix counts columns and not elements. Scalars and
// structures cannot be indexed and end at the assertion.
size_t ConstantValue::upperBound() const
{
    if (auto* array = getIf<ConstantArray>())
        return array->upperBound();
    if (auto* vector = getIf<ConstantVector>())
        return vector->upperBound();
    if (auto* matrix = getIf<ConstantMatrix>())
        return matrix->upperBound();
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

ConstantValue ConstantValue::operator[](unsigned index) const
{
    if (auto* array = getIf<ConstantArray>())
        return (*array)[index];
    if (auto* vector = getIf<ConstantVector>())
        return (*vector)[index];
    if (auto* matrix = getIf<ConstantMatrix>())
        return (*matrix)[index];
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// An unsigned value keeps its magnitude: 4294967295u stays 4294967295 and does not turn into -1.
// Other kinds, bool included, end at the assertion.
int64_t ConstantValue::integerValue() const
{
    if (auto* value = getIf<int>())
        return *value;
    if (auto* value = getIf<unsigned>())
        return *value;
    if (auto* value = getIf<long long>())
        return *value;
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

static size_t elementsFootprint(const Orrin::FixedVector<ConstantValue>& elements)
{
    size_t result = elements.size() * sizeof(ConstantValue);
    for (size_t i = 0; i < elements.size(); ++i)
        result += elements[i].extraMemoryFootprint();
    return result;
}

// Counts the bytes held outside this object, so its own sizeof is left for the caller to add. A
// scalar gives 0, and an array of three scalars gives 3 * sizeof(ConstantValue).
size_t ConstantValue::extraMemoryFootprint() const
{
    switch (kind()) {
    case ConstantKind::Array:
        return elementsFootprint(get<ConstantArray>().elements);
    case ConstantKind::Vector:
        return elementsFootprint(get<ConstantVector>().elements);
    case ConstantKind::Matrix:
        return elementsFootprint(get<ConstantMatrix>().elements);
    case ConstantKind::Struct: {
        auto& fields = get<ConstantStruct>().fields;
        // Capacity is used instead of size because a hash table takes up memory for its empty
        // slots too.
        size_t result = fields.capacity() * sizeof(std::pair<Orrin::String, ConstantValue>);
        for (auto& entry : fields)
            result += entry.value.extraMemoryFootprint();
        return result;
    }
    default:
        return 0;
    }
}

static void dumpElements(Orrin::PrintStream& out, const Orrin::FixedVector<ConstantValue>& elements)
{
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i)
            out.print(", ");
        elements[i].dump(out);
    }
}

// Numbers go through String::number: the print stream's own float printer writes fixed decimals.
void ConstantValue::dump(Orrin::PrintStream& out) const
{
    switch (kind()) {
    case ConstantKind::Float: {
        float number = get<float>();
        // WGSL has no literal for an infinity or a NaN, so those print without the suffix.
        out.print(Orrin::String::number(number), std::isfinite(number) ? "f" : "");
        return;
    }
    case ConstantKind::Half: {
        half number = get<half>();
        out.print(Orrin::String::number(static_cast<float>(number)), number.isFinite() ? "h" : "");
        return;
    }
    // No suffix here or for LongLong below: in WGSL an unsuffixed number reads as an abstract one.
    case ConstantKind::Double:
        out.print(Orrin::String::number(get<double>()));
        return;
    case ConstantKind::Int:
        out.print(Orrin::String::number(get<int>()), "i");
        return;
    case ConstantKind::Unsigned:
        out.print(Orrin::String::number(get<unsigned>()), "u");
        return;
    case ConstantKind::LongLong:
        out.print(Orrin::String::number(get<long long>()));
        return;
    case ConstantKind::Bool:
        out.print(get<bool>() ? "true" : "false");
        return;
    case ConstantKind::Array:
        out.print("array(");
        dumpElements(out, get<ConstantArray>().elements);
        out.print(")");
        return;
    // Two ints 1 and 2 print as vec2(1i, 2i); the element type shows only in the suffixes.
    case ConstantKind::Vector: {
        auto& elements = get<ConstantVector>().elements;
        out.print("vec", Orrin::String::number(static_cast<unsigned>(elements.size())), "(");
        dumpElements(out, elements);
        out.print(")");
        return;
    }
    case ConstantKind::Matrix: {
        auto& matrix = get<ConstantMatrix>();
        out.print("mat", Orrin::String::number(matrix.columns), "x", Orrin::String::number(matrix.rows), "(");
        dumpElements(out, matrix.elements);
        out.print(")");
        return;
    }
    case ConstantKind::Struct: {
        out.print("struct { ");
        bool first = true;
        for (auto& entry : get<ConstantStruct>().fields) {
            if (!first)
                out.print(", ");
            first = false;
            out.print(entry.key, ": ");
            entry.value.dump(out);
        }
        out.print(" }");
        return;
    }
    }
    // Each kind returns from its own case. The switch has no default, so a compiler can warn when
    // a new kind lacks one.
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

Orrin::String ConstantValue::toString() const
{
    Orrin::StringPrintStream out;
    dump(out);
    return out.toString();
}

// --- the shared box.

OptionalConstantValue::Box* OptionalConstantValue::Box::create(ConstantValue&& value)
{
    // The box starts with a count of one, which belongs to the caller. deref ends in fastFree, so
    // the memory has to come from fastMalloc.
    void* memory = Orrin::fastMalloc(sizeof(Box));
    return new (memory) Box(std::move(value));
}

// fetch_sub returns the count from before the decrement, so 1 means that this was the last holder.
void OptionalConstantValue::Box::deref()
{
    // The last release must see every write made through other holders before destroying.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    this->~Box();
    Orrin::fastFree(this);
}

OptionalConstantValue::OptionalConstantValue(ConstantValue&& value)
    : m_box(Box::create(std::move(value)))
{
}

OptionalConstantValue::OptionalConstantValue(const ConstantValue& value)
    : m_box(Box::create(ConstantValue(value)))
{
}

void OptionalConstantValue::retain(Box* box)
{
    box->ref();
}

void OptionalConstantValue::release(Box* box)
{
    box->deref();
}

OptionalConstantValue& OptionalConstantValue::operator=(const OptionalConstantValue& other)
{
    // The new reference is taken before the old one is dropped. In a self-assignment with a count
    // of one, the reverse order would destroy the box that is about to be kept.
    Box* box = other.m_box;
    if (box)
        box->ref();
    if (m_box)
        m_box->deref();
    m_box = box;
    return *this;
}

OptionalConstantValue& OptionalConstantValue::operator=(OptionalConstantValue&& other) noexcept
{
    // Without this test a self-move would drop the reference and then clear the pointer, losing
    // the value.
    if (this == &other)
        return *this;
    if (m_box)
        m_box->deref();
    m_box = other.m_box;
    // The reference changes hands without touching the count, so the source has to forget it or it
    // would be released twice.
    other.m_box = nullptr;
    return *this;
}

OptionalConstantValue& OptionalConstantValue::operator=(ConstantValue&& value)
{
    // With a count of one no other holder sees the box, so it can be overwritten without
    // allocating.
    if (m_box && m_box->refCount() == 1) {
        m_box->m_value = std::move(value);
        // The recorded type belonged to the value just replaced.
        m_box->m_convertedType = nullptr;
        return *this;
    }
    Box* box = Box::create(std::move(value));
    if (m_box)
        m_box->deref();
    m_box = box;
    return *this;
}

OptionalConstantValue& OptionalConstantValue::operator=(const ConstantValue& value)
{
    // The copy exists before anything is overwritten, so `value` may refer to the contents of this
    // same box.
    return *this = ConstantValue(value);
}

OptionalConstantValue& OptionalConstantValue::operator=(std::nullopt_t)
{
    if (m_box)
        m_box->deref();
    m_box = nullptr;
    return *this;
}

const ConstantValue& OptionalConstantValue::operator*() const
{
    ORRIN_RELEASE_ASSERT(m_box);
    return m_box->m_value;
}

const ConstantValue* OptionalConstantValue::operator->() const
{
    ORRIN_RELEASE_ASSERT(m_box);
    return &m_box->m_value;
}

// Gives write access without affecting other holders: a shared box is first replaced by a private
// copy that has no converted type. Use the reference at once, because copying this object
// afterwards shares the box again, and later writes through it would show in both.
ConstantValue& OptionalConstantValue::mutableValue()
{
    ORRIN_RELEASE_ASSERT(m_box);
    if (m_box->refCount() == 1) {
        // The caller may write through the reference, after which the recorded type might no
        // longer match.
        m_box->m_convertedType = nullptr;
        return m_box->m_value;
    }
    // The copy comes before the deref, because other holders may let go in the meantime and leave
    // this call to destroy the box.
    Box* copy = Box::create(ConstantValue(m_box->m_value));
    m_box->deref();
    m_box = copy;
    return m_box->m_value;
}

OptionalConstantValue::operator std::optional<ConstantValue>() const
{
    return toOptional();
}

// Copies the value out, nested contents included, so later changes on either side do not reach the
// other.
std::optional<ConstantValue> OptionalConstantValue::toOptional() const
{
    if (!m_box)
        return std::nullopt;
    return m_box->m_value;
}

const Type* OptionalConstantValue::convertedType() const
{
    return m_box ? m_box->m_convertedType : nullptr;
}

void OptionalConstantValue::setConvertedType(const Type* type)
{
    ORRIN_RELEASE_ASSERT(m_box);
    // A shared box is not split here, unlike in mutableValue, so each of its holders sees the new
    // type. The box keeps the bare pointer and does not own the type.
    m_box->m_convertedType = type;
}

unsigned OptionalConstantValue::referenceCount() const
{
    return m_box ? m_box->refCount() : 0;
}

} // namespace WGSL
