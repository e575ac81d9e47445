#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/WGSL.h"
#include "orrin/Function.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace Platform::Metal {
class Error;
class Library;
}

namespace KestrinAPI {

// Logs every error of a failed compilation and fails the running case fatally.
void logCompilationError(WGSL::FailedCheck&);

// The limits and features every compiler test uses; the feature list is empty where a test says so.
WGSL::Configuration testConfiguration(bool withFeatures = true);

// The directory of the WGSL data files: "shaders" beside the running executable, found from the
// executable's own path so that the program works from any working directory.
const Orrin::String& shadersPath();

// The text of the data file `name` in shadersPath(). A file that cannot be read fails the running case
// with its path and gives the empty string, never a null one.
Orrin::String file(const Orrin::String& name);

// The static check with the full test configuration.
WGSL::CheckResult staticCheck(const Orrin::String& source);

// The three checks of the static-check tests. Each reports through non-fatal expectations and prints the
// compiler's messages when the outcome is not the expected one.
void expectTypeError(const Orrin::String& source, const Orrin::String& errorMessage);
void expectNoError(const Orrin::String& source);
void expectStaticCheckErrorContaining(const Orrin::String& source, const Orrin::String& errorMessageSubstring);

// Prepares every entry point of the checked module, each with a default pipeline layout.
WGSL::PrepareOutcome prepare(WGSL::SuccessfulCheck&);

// The outcome of compiling Metal text: a library (possibly null) or the compiler's error.
using MTLLibrary = std::shared_ptr<Platform::Metal::Library>;
using MTLError = std::shared_ptr<Platform::Metal::Error>;
using MetalCompilationResult = std::variant<MTLLibrary, MTLError>;

// Compiles `source` on the system's default Metal device with the GPU-family macro set to `gpuFamily`.
MetalCompilationResult metalCompile(const Orrin::String& source, uint32_t gpuFamily);

// The compiler's text of a Metal error, for failure messages.
std::string describe(const MTLError&);

// The first match of the JavaScript regular expression `pattern` (no flags) that starts at or after `start`
// in `text`, as an index, or -1. A start beyond the text is no match; so is a pattern that does not compile,
// which is reported as a failure of the running case.
int32_t regularExpressionMatch(const Orrin::String& pattern, const Orrin::String& text, uint32_t start);

// A check looks at the Metal text from an offset, records its expectation and gives the offset the next
// check starts from.
using Check = Orrin::Function<uint32_t(const Orrin::String&, uint32_t)>;

// Positive checks give the start of what they found; when they find nothing they give an offset beyond the
// end of the text, so that later positive checks fail and later negative ones pass. Negative checks give
// the offset they were given. Each check keeps its own copy of the pattern.
Check check(const Orrin::String& pattern);
Check checkNot(const Orrin::String& pattern);
Check checkLiteral(const Orrin::String& pattern);
Check checkNotLiteral(const Orrin::String& pattern);

// Static check, prepare, generate for `generationFamily`, Metal compilation for `compilationFamily`, then the
// checks in order. A step that fails is reported and ends the run before the later steps.
void runCompilation(const Orrin::String& source, uint32_t generationFamily, uint32_t compilationFamily, Orrin::Vector<Check>&& checks);

template<typename... Checks>
Orrin::Vector<Check> checkList(Checks&&... checks)
{
    Orrin::Vector<Check> list;
    list.reserveInitialCapacity(sizeof...(Checks));
    (list.append(std::forward<Checks>(checks)), ...);
    return list;
}

// Generates for GPU family 4 and compiles for family 8.
template<typename... Checks>
void testCompilation(const Orrin::String& source, Checks&&... checks)
{
    runCompilation(source, 4, 8, checkList(std::forward<Checks>(checks)...));
}

template<typename... Checks>
void testCompilationWithFamily(uint32_t gpuFamily, const Orrin::String& source, Checks&&... checks)
{
    runCompilation(source, gpuFamily, gpuFamily, checkList(std::forward<Checks>(checks)...));
}

void expectPrepareError(const Orrin::String& source, const Orrin::String& errorMessage);
void expectGenerateError(const Orrin::String& source, const Orrin::String& errorMessage);
void expectNoGenerateError(const Orrin::String& source);

// A value or the reason there is none.
template<typename T, typename E>
class Expected {
public:
    Expected(T&& value) : m_storage(std::in_place_index<0>, std::move(value)) { }
    Expected(E&& error) : m_storage(std::in_place_index<1>, std::move(error)) { }

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }
    const T& value() const { return std::get<0>(m_storage); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const E& error() const { return std::get<1>(m_storage); }

private:
    std::variant<T, E> m_storage;
};

// The Metal text of one entry point for `gpuFamily`, checked without any device feature. Records no failure.
Expected<Orrin::String, WGSL::FailedCheck> translate(const Orrin::String& source, const Orrin::String& entryPointName, uint32_t gpuFamily);

} // namespace KestrinAPI
