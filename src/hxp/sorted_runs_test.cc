#include "hxp/sorted_runs.h"

#include <gtest/gtest.h>

#include <random>

namespace hexpoke::hxp {
namespace {

struct Record {
  std::uint64_t key;
  std::uint32_t added;  // the order it was added in
};

struct ByKey {
  static std::uint64_t key(const Record& record) { return record.key; }
  bool operator()(const Record& a, const Record& b) const { return a.key < b.key; }
};

// Whatever the budget, the records come out sorted by key, those of one key
// in the order they were added, as often as they are read.
TEST(SortedRuns, MergesSpilledRunsIntoOneStableOrder) {
  std::mt19937_64 random(3);
  for (std::size_t budget : {std::size_t{64}, std::size_t{1000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(budget);
    SortedRuns<Record, ByKey> runs(budget);
    std::vector<Record> expected;
    for (std::uint32_t i = 0; i < 20000; ++i) {
      // Keys with few values in their low bytes and some in their high ones,
      // so that ties are many and passes are skipped and made.
      Record record{(random() % 50) | (random() % 3) << 40, i};
      expected.push_back(record);
      ASSERT_FALSE(runs.add(record));
    }
    ASSERT_FALSE(runs.finish());
    EXPECT_EQ(runs.runs_on_disk() > 0, budget < (std::size_t{1} << 20));
    std::stable_sort(expected.begin(), expected.end(), ByKey{});
    for (int reading = 0; reading < 2; ++reading) {
      auto reader = runs.read();
      Record record;
      std::size_t i = 0;
      while (reader.next(record)) {
        ASSERT_LT(i, expected.size());
        ASSERT_EQ(record.key, expected[i].key) << i;
        ASSERT_EQ(record.added, expected[i].added) << i;
        ++i;
      }
      EXPECT_FALSE(reader.error());
      EXPECT_EQ(i, expected.size());
    }
  }
}

}  // namespace
}  // namespace hexpoke::hxp
