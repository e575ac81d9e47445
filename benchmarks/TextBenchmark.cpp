// Concatenation and building of text: ours against the standard library's.

#include "orrin/text/StringBuilder.h"
#include "orrin/text/StringConcatenate.h"

#include "FastestRepetition.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <sstream>
#include <string>

namespace {

using namespace Orrin;

// Five mixed pieces, the shape of a compiler diagnostic: literal, name, literal, number, character.
void makeStringFivePieces(benchmark::State& state)
{
    String name("workgroupSize"_s);
    unsigned index = 12345;
    for (auto _ : state) {
        String result = makeString("cannot use '"_s, name, "' at index "_s, index, '\'');
        benchmark::DoNotOptimize(result.impl());
        // A new number each time keeps the text from being the same in every iteration. It has
        // five digits at first and six once 87655 iterations have brought it to 100000.
        ++index;
    }
}
BENCHMARK(makeStringFivePieces);

void stdStringConcatenationFivePieces(benchmark::State& state)
{
    std::string name = "workgroupSize";
    unsigned index = 12345;
    for (auto _ : state) {
        // The first + makes a std::string and the later ones append to that temporary, which may
        // have to grow on the way; std::to_string makes a second temporary for the digits.
        std::string result = "cannot use '" + name + "' at index " + std::to_string(index) + '\'';
        benchmark::DoNotOptimize(result.data());
        ++index;
    }
}
BENCHMARK(stdStringConcatenationFivePieces);

void ostringstreamFivePieces(benchmark::State& state)
{
    std::string name = "workgroupSize";
    unsigned index = 12345;
    for (auto _ : state) {
        // A fresh stream per message, so its construction is part of the cost, as is the copy that
        // str() makes.
        std::ostringstream stream;
        stream << "cannot use '" << name << "' at index " << index << '\'';
        std::string result = stream.str();
        benchmark::DoNotOptimize(result.data());
        ++index;
    }
}
BENCHMARK(ostringstreamFivePieces);

// Shared by all the loops below, so their items per second compare directly.
constexpr unsigned pieceCount = 1000000;

// 10^6 short appends, the shape of the shader text writer: a literal, a number and a character each.
void stringBuilderMillionAppends(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        // The mask keeps the number in 0..1023, so it has one to four digits: i = 1023 appends
        // x_1023; and i = 1024 appends x_0; again.
        for (unsigned i = 0; i < pieceCount; ++i)
            builder.append("x_"_s, i & 1023, ';');
        String result = builder.toString();
        benchmark::DoNotOptimize(result.impl());
    }
    // One item is a whole round of literal, number and character, not a single piece.
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(stringBuilderMillionAppends)->Unit(benchmark::kMillisecond);

void stdStringMillionAppends(benchmark::State& state)
{
    for (auto _ : state) {
        std::string result;
        for (unsigned i = 0; i < pieceCount; ++i) {
            result += "x_";
            result += std::to_string(i & 1023);
            result += ';';
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(stdStringMillionAppends)->Unit(benchmark::kMillisecond);

// The same with the digits written by std::to_chars, so that no temporary string is made per number.
void stdStringToCharsMillionAppends(benchmark::State& state)
{
    for (auto _ : state) {
        std::string result;
        for (unsigned i = 0; i < pieceCount; ++i) {
            char digits[16];
            // At most four digits are written, so 16 characters always suffice and the error code
            // needs no check. No terminator is written; the returned pointer marks the end for the
            // append below.
            auto end = std::to_chars(digits, digits + sizeof(digits), i & 1023).ptr;
            result += "x_";
            result.append(digits, end);
            result += ';';
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(stdStringToCharsMillionAppends)->Unit(benchmark::kMillisecond);

void ostringstreamMillionAppends(benchmark::State& state)
{
    for (auto _ : state) {
        std::ostringstream stream;
        // The parentheses around the mask are needed, since << binds tighter than &.
        for (unsigned i = 0; i < pieceCount; ++i)
            stream << "x_" << (i & 1023) << ';';
        std::string result = stream.str();
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(ostringstreamMillionAppends)->Unit(benchmark::kMillisecond);

// Single characters through the builder's fast path.
void stringBuilderMillionCharacters(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        // The mask runs through a to p: i = 15 gives p and i = 16 gives a again. The sum is
        // unsigned, so the cast is what makes it a character and not a number to append.
        for (unsigned i = 0; i < pieceCount; ++i)
            builder.append(static_cast<char>('a' + (i & 15)));
        // Taking the finished string is inside the timed loop, so it counts along with the
        // appends.
        String result = builder.toString();
        benchmark::DoNotOptimize(result.impl());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(stringBuilderMillionCharacters)->Unit(benchmark::kMillisecond);

void stdStringMillionCharacters(benchmark::State& state)
{
    for (auto _ : state) {
        std::string result;
        // The same letters as for the builder, again without reserving room, so the growth of the
        // string is timed too.
        for (unsigned i = 0; i < pieceCount; ++i)
            result += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(stdStringMillionCharacters)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchmarkRuns::run(argc, argv);
}
