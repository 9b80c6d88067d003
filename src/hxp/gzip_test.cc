/*
 * Checks that GzipSink's output reads back through Inflater whole, however the compressed bytes
 * are split. It also checks that concatenated members join, that a truncated or corrupted stream
 * is reported, and that the name and magic-byte tests choose as described.
 */
#include "hxp/gzip.h"

#include <gtest/gtest.h>

#include <random>

namespace hexpoke::hxp {
namespace {

std::string compressed(std::string_view text) {
  StringSink out;
  GzipSink gzip(out);
  // A SystemError tests false when there is no error, so these expect success.
  EXPECT_FALSE(gzip.write(text));
  EXPECT_FALSE(gzip.finish());
  return out.text;
}

// Inflates in pieces of the given size, as a pipe may bring them.
std::string inflated(std::string_view data, std::size_t piece, std::optional<std::string>& problem) {
  std::string out;
  Inflater inflater;
  auto keep = [&](std::string_view bytes) {
    out += bytes;
    return platform::SystemError();
  };
  // Stops at the first problem; finish is asked only when every piece was taken.
  for (std::size_t at = 0; at < data.size() && !problem; at += piece) problem = inflater.take(data.substr(at, piece), keep);
  if (!problem) problem = inflater.finish();
  return out;
}

TEST(Gzip, WhatIsWrittenReadsBackInPiecesOfAnySize) {
  std::mt19937 random(7);
  std::string text;
  // Random numbers among repeated words give a text that varies yet still compresses to under
  // half.
  for (int line = 0; line < 20000; ++line) text += "CHANGE " + std::to_string(random()) + " 00 FF\r\n";
  std::string data = compressed(text);
  EXPECT_TRUE(starts_as_gzip(data));
  EXPECT_LT(data.size(), text.size() / 2);
  // Piece sizes of one byte, an odd seven, exactly kChunk, and the whole stream at once.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, data.size()}) {
    SCOPED_TRACE(piece);
    std::optional<std::string> problem;
    EXPECT_EQ(inflated(data, piece, problem), text);
    EXPECT_EQ(problem, std::nullopt);
  }
  // Two members after each other, as `cat a.gz b.gz` makes, are one text.
  std::optional<std::string> problem;
  EXPECT_EQ(inflated(compressed("first\n") + compressed("second\n"), 5, problem), "first\nsecond\n");
  EXPECT_EQ(problem, std::nullopt);
}

TEST(Gzip, AStreamCutShortOrDamagedIsTold) {
  std::string data = compressed(std::string(100000, 'a') + "end");
  std::optional<std::string> problem;
  // Dropping the last four bytes (the trailer's length) leaves the member without its end, so
  // finish reports it as cut short.
  inflated(data.substr(0, data.size() - 4), 1000, problem);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("cut short"), std::string::npos) << *problem;

  // A byte of its check sum (the trailer's first four bytes) no longer fits.
  std::string damaged = data;
  // Of the trailer's eight bytes the first four are the CRC; size minus 6 lies among them, so
  // inflate fails its check as damaged data.
  damaged[damaged.size() - 6] ^= 0x55;
  problem.reset();
  inflated(damaged, 1000, problem);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("damaged"), std::string::npos) << *problem;
}

TEST(Gzip, OnlyANameEndingInGzIsCompressed) {
  EXPECT_EQ(compression_for("fix.hxp.gz"), Compression::gzip);
  EXPECT_EQ(compression_for("FIX.HXP.GZ"), Compression::gzip);
  EXPECT_EQ(compression_for("fix.hxp"), Compression::none);
  // ".gzip" does not end in ".gz", so it stays uncompressed.
  EXPECT_EQ(compression_for("fix.gzip"), Compression::none);
  EXPECT_EQ(compression_for("gz"), Compression::none);
  EXPECT_FALSE(starts_as_gzip("\x1F"));
  EXPECT_FALSE(starts_as_gzip("FILE = a.bin"));
}

}  // namespace
}  // namespace hexpoke::hxp
