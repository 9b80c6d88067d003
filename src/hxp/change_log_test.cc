#include "hxp/change_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace hexpoke::hxp {
namespace {

bool same(const Change& a, const Change& b) {
  return a.place() == b.place() && a.line() == b.line() && a.compares_old() == b.compares_old() &&
         a.old_value() == b.old_value() && a.new_value() == b.new_value();
}

// Changes in line order as scripts make them: runs of adjacent bytes on
// consecutive lines (some longer than one entry holds), runs broken by a
// switch of check_old or of the file, bytes changed again by later runs that
// overlap earlier ones, and changes alone anywhere.
std::vector<Change> script_of_changes(std::mt19937_64& random) {
  std::vector<Change> changes;
  LineNumber line = 1;
  for (int part = 0; part < 60; ++part) {
    std::uint32_t target = static_cast<std::uint32_t>(random() % 3);
    std::uint32_t start = static_cast<std::uint32_t>(random() % 300);
    std::size_t length = random() % 4 == 0 ? 1 : 1 + random() % 40;
    if (part == 7) length = 70000;
    if (part == 8) start = 0xFFFFFFFFu - 20, length = 21;  // up to the last address
    bool compares = random() % 2 == 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (random() % 50 == 0) compares = !compares;
      if (random() % 60 == 0) ++line;  // a comment between them
      changes.emplace_back(target, static_cast<std::uint32_t>(start + i), line++, compares,
                           static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
    }
  }
  return changes;
}

// Whatever the budget, the changes come out by file and address, one byte's
// in line order, as often as they are read, one by one or in spans.
TEST(ChangeLog, ReadsBackEveryChangeByPlaceAndLine) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937_64 random(seed);
    std::vector<Change> changes = script_of_changes(random);
    std::vector<Change> expected = changes;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Change& a, const Change& b) { return a.place() < b.place(); });
    for (std::size_t budget : {std::size_t{256}, std::size_t{1} << 16, kChangeLogBudget}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", budget " + std::to_string(budget));
      ChangeLog log(budget);
      for (const Change& change : changes) ASSERT_FALSE(log.add(change));
      ASSERT_FALSE(log.finish());
      EXPECT_EQ(log.size(), changes.size());
      // Read a change at a time, then a span at a time.
      for (bool spans : {false, true}) {
        ChangeLog::Reader reader = log.read();
        std::vector<Change> read;
        ChangeSpan span;
        for (Change change; !spans && reader.next(change);) read.push_back(change);
        while (spans && reader.next_span(span))
          for (std::uint32_t at = 0; at < span.count; ++at) read.push_back(span.change(at));
        std::size_t i = 0;
        for (const Change& change : read) {
          ASSERT_LT(i, expected.size());
          ASSERT_TRUE(same(change, expected[i])) << "change " << i << " at line " << change.line() << ", expected line "
                                                 << expected[i].line();
          ++i;
        }
        EXPECT_FALSE(reader.error());
        EXPECT_EQ(i, expected.size());
      }
    }
  }
}

}  // namespace
}  // namespace hexpoke::hxp
