// ClsMap against std::unordered_map on the same keys: filling a fresh map (growth included) and looking up
// every key of a filled one. Keys are record-id-like: random 64-bit values, some of them negative.
#include "map.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {
std::vector<long long> MakeKeys(long count)
{
    // The fixed seed makes the sequence repeat, so each benchmark called with the same count works
    // on identical keys in identical order.
    std::mt19937_64 random(42);
    std::vector<long long> keys(static_cast<size_t>(count));
    for (long long& key : keys)
        key = static_cast<long long>(random());
    return keys;
}

void ClsMapInsert(benchmark::State& state)
{
    std::vector<long long> keys = MakeKeys(state.range(0));
    for (auto _ : state) {
        // Built anew inside the timed loop, so growth from empty and the destruction at the end of
        // the iteration both count towards the time.
        ClsMap<long long, long long> map;
        for (long long key : keys)
            map.Insert(key, key);
        benchmark::DoNotOptimize(map.GetCount());
    }
    // Counts keys rather than passes: 1000 iterations at 100 keys report 100000 items, which makes
    // rates comparable across sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdUnorderedMapInsert(benchmark::State& state)
{
    std::vector<long long> keys = MakeKeys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<long long, long long> map;
        // The subscript creates the entry with a zero value and then assigns it; a repeated key
        // would overwrite its entry.
        for (long long key : keys)
            map[key] = key;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ClsMapLookup(benchmark::State& state)
{
    std::vector<long long> keys = MakeKeys(state.range(0));
    ClsMap<long long, long long> map;
    // Filled before the timed loop, so only lookups are measured.
    for (long long key : keys)
        map.Insert(key, key);
    for (auto _ : state) {
        long long sum = 0;
        // The result is dereferenced unchecked, which relies on every key having been inserted
        // above.
        for (long long key : keys)
            sum += map.Lookup(key)->m_value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdUnorderedMapLookup(benchmark::State& state)
{
    std::vector<long long> keys = MakeKeys(state.range(0));
    std::unordered_map<long long, long long> map;
    for (long long key : keys)
        map[key] = key;
    for (auto _ : state) {
        long long sum = 0;
        // An absent key would give end(), which must not be dereferenced; the fill above rules
        // that out.
        for (long long key : keys)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(ClsMapInsert)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(StdUnorderedMapInsert)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(ClsMapLookup)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(StdUnorderedMapLookup)->Arg(100)->Arg(10000)->Arg(1000000);

BENCHMARK_MAIN();
