/*
 * Tests the Hasher and the fingerprint comment: input given in pieces hashes like the whole, a
 * written comment parses back to the same pair, and any departure from the written form is
 * refused.
 */
#include "patch/fingerprint.h"

#include <gtest/gtest.h>

namespace hexpoke {
namespace {

Fingerprint of(std::string_view bytes) {
  Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

TEST(Fingerprint, IsTheKnownHashOfTheBytesWhateverTheChunks) {
  // XXH3-128 of no bytes, as xxhsum -H2 prints it.
  EXPECT_EQ(hash_text(of("")), "xxh3-128:99aa06d3014798d86001c324468d497f");
  // Two updates must give the same hash and size as one update of the joined text.
  Hasher chunked;
  chunked.update("Hello, ");
  chunked.update("World!");
  EXPECT_EQ(chunked.finish(), of("Hello, World!"));
  EXPECT_EQ(of("Hello, World!").size, 13u);
  EXPECT_NE(of("Hello, World!"), of("Hello, World?"));
}

TEST(Fingerprint, TheCommentReadsBackAsWritten) {
  FingerprintPair pair{of("abc"), of("abcdef")};
  std::string line = "# " + fingerprint_comment(pair);
  // 511 is the longest text the program handles, so the comment fits on one script line.
  EXPECT_LE(line.size(), 511u);
  std::optional<FingerprintPair> read = parse_fingerprint_comment(line);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->original, pair.original);
  EXPECT_EQ(read->modified, pair.modified);
  // substr(17) drops the 17-character marker, giving a line with no blank after the '#'.
  EXPECT_TRUE(parse_fingerprint_comment("#hxp fingerprint: " + fingerprint_comment(pair).substr(17)));
}

TEST(Fingerprint, AnythingElseIsNoFingerprint) {
  std::string good = "# " + fingerprint_comment({of("abc"), of("abcdef")});
  const std::vector<std::string> malformed = {
      good.substr(0, good.size() - 1),                  // a digit short
      good + " x",                                      // something after it
      std::string(good).replace(good.find("3 bytes"), 1, "-3"),
      std::string(good).replace(good.find("xxh3"), 4, "md5 "),
      std::string(good).replace(good.size() - 1, 1, "G"),
  };
  for (const std::string& line : malformed) {
    SCOPED_TRACE(line);
    // Each line still starts with the marker, so it counts as meant for a fingerprint, yet it
    // fails to parse.
    EXPECT_TRUE(is_fingerprint_comment(line));
    EXPECT_FALSE(parse_fingerprint_comment(line));
  }
  // The marker counts only right after the '#' and any blanks.
  EXPECT_FALSE(is_fingerprint_comment("# a comment about hxp fingerprint: none"));
}

}  // namespace
}  // namespace hexpoke
