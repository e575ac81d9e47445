/*
 * Times filling and searching this project's vector and hash map against std::vector and
 * std::unordered_map, in pairs of functions with the same loop, so that the two figures of a pair
 * can be compared. The hash map functions draw their keys from keyAt; the argument of a run sets
 * the number of elements, and main hands over to BenchmarkRuns::run.
 */
#include "orrin/HashMap.h"
#include "orrin/Vector.h"

#include "FastestRepetition.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

// Keys spread like real ones (pointers, ids) rather than 0..n-1, which would flatter identity-hashing maps.
int keyAt(int64_t i) { return static_cast<int>(static_cast<uint32_t>(i) * 2654435761u); }

void orrinVectorAppend(benchmark::State& state)
{
    for (auto _ : state) {
        // Made inside the timed loop without reserving room, so construction, growth from empty
        // and destruction all count.
        Orrin::Vector<int> vector;
        for (int64_t i = 0; i < state.range(0); ++i)
            vector.append(static_cast<int>(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void stdVectorPushBack(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int> vector;
        for (int64_t i = 0; i < state.range(0); ++i)
            vector.push_back(static_cast<int>(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// keyAt multiplies by an odd number modulo 2^32, which is one to one, so 1000 values of i give
// 1000 distinct keys and each add meets a new key.
void orrinHashMapAdd(benchmark::State& state)
{
    for (auto _ : state) {
        Orrin::HashMap<int, int> map;
        for (int64_t i = 0; i < state.range(0); ++i)
            map.add(keyAt(i), static_cast<int>(i));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void stdUnorderedMapInsert(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<int, int> map;
        for (int64_t i = 0; i < state.range(0); ++i)
            map.emplace(keyAt(i), static_cast<int>(i));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Half the probes hit, half miss.
void orrinHashMapFind(benchmark::State& state)
{
    // Filled before the timed loop, so only the lookups are measured.
    Orrin::HashMap<int, int> map;
    for (int64_t i = 0; i < state.range(0); ++i)
        map.add(keyAt(2 * i), static_cast<int>(i));
    for (auto _ : state) {
        // Only keys of even i were added: with 1000 probes, i = 0, 2, ... 998 hit and found ends
        // at 500. Summing the hits keeps the lookups from being optimized away.
        int64_t found = 0;
        for (int64_t i = 0; i < state.range(0); ++i)
            found += map.find(keyAt(i)) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void stdUnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<int, int> map;
    for (int64_t i = 0; i < state.range(0); ++i)
        map.emplace(keyAt(2 * i), static_cast<int>(i));
    for (auto _ : state) {
        int64_t found = 0;
        for (int64_t i = 0; i < state.range(0); ++i)
            found += map.find(keyAt(i)) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(orrinVectorAppend)->Arg(1000)->Arg(1000000);
BENCHMARK(stdVectorPushBack)->Arg(1000)->Arg(1000000);
BENCHMARK(orrinHashMapAdd)->Arg(1000)->Arg(1000000);
BENCHMARK(stdUnorderedMapInsert)->Arg(1000)->Arg(1000000);
BENCHMARK(orrinHashMapFind)->Arg(1000)->Arg(1000000);
BENCHMARK(stdUnorderedMapFind)->Arg(1000)->Arg(1000000);

} // namespace

int main(int argc, char** argv)
{
    return BenchmarkRuns::run(argc, argv);
}
