/*
 * Drives an interruptible sort to completion slice by slice and compares its rows with those of
 * std::stable_sort on the same input. The callback given to Run is polled and returns true to end
 * the slice; the loops call Run again until it returns true, and only then take the rows.
 */
#include "core/SlicedSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace corbelle {
namespace {

// What the table must show: records ordered by key, equal keys in record order.
std::vector<int> Expected(std::vector<int> records, const std::vector<int>& keys, bool descending)
{
    // Descending flips the comparison instead of reversing the sorted result, which would also
    // reverse ties: records 0 and 1 with equal keys stay 0, 1 both ways.
    std::stable_sort(records.begin(), records.end(), [&](int a, int b) {
        const int ka = keys[static_cast<std::size_t>(a)];
        const int kb = keys[static_cast<std::size_t>(b)];
        return descending ? ka > kb : ka < kb;
    });
    return records;
}

struct Case {
    const char* name;
    std::size_t count;
    int distinctKeys;  // few distinct keys make long runs of ties
    std::size_t stepsPerSlice;
};

class SlicedSortTest : public ::testing::TestWithParam<Case> {};

TEST_P(SlicedSortTest, MatchesAStableSortWhereverTheSlicesEnd)
{
    const Case& c = GetParam();
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<int> keys(c.count);
    for (int& k : keys) k = static_cast<int>(random() % static_cast<unsigned>(c.distinctKeys));
    // A filtered table sorts some records only, in file order.
    std::vector<int> records;
    // Leaves 0, 2, 3, 5, 6 and so on, so a record's number differs from its position and mixing
    // the two up shows.
    for (int k = 0; k < static_cast<int>(c.count); ++k)
        if (k % 3 != 1) records.push_back(k);

    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        SlicedSort<int> sort(
            records, [&](int k) { return keys[static_cast<std::size_t>(k)]; }, descending);
        int slices = 0;
        // Starts below zero so that a first progress value of 0 passes.
        int last = -1;
        while (true) {
            std::size_t asked = 0;
            const bool done = sort.Run([&] { return ++asked >= c.stepsPerSlice; });
            ++slices;
            EXPECT_GE(sort.Permille(), last);
            last = sort.Permille();
            if (done) break;
            // Ends the test if the sort never finishes, instead of looping forever.
            ASSERT_LT(slices, 1'000'000);
        }
        EXPECT_EQ(last, 1000);
        EXPECT_EQ(sort.TakeRows(), Expected(records, keys, descending));
        // Guards against a Run that ignores the callback and finishes in one call.
        if (c.stepsPerSlice == 1 && records.size() > SlicedSort<int>::kRunLength) {
            EXPECT_GT(slices, 3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SlicedSortTest,
    ::testing::Values(Case{"empty", 0, 1, 1}, Case{"one", 1, 1, 1},
                      Case{"fewTies", 1000, 1'000'000, 1}, Case{"allEqual", 1000, 1, 1},
                      // More than one run, so the merge decides ties across runs.
                      Case{"manyRunsSteps", 300'000, 50, 1},
                      Case{"manyRunsAtOnce", 300'000, 1'000'000, 1'000'000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SlicedSortKeys, TakesEachRecordsKeyOnce)
{
    std::vector<int> calls(200'000, 0);
    std::vector<int> records(calls.size());
    std::iota(records.begin(), records.end(), 0);
    SlicedSort<int> sort(
        records,
        [&](int k) {
            ++calls[static_cast<std::size_t>(k)];
            // Negated keys make ascending order the exact reverse of the input: records 0, 1, 2
            // come out as 2, 1, 0.
            return -k;
        },
        false);
    while (!sort.Run([] { return true; })) {
    }
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](int n) { return n == 1; }));
    std::vector<int> expected(records.rbegin(), records.rend());
    EXPECT_EQ(sort.TakeRows(), expected);
}

}  // namespace
}  // namespace corbelle
