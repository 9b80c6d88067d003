// The inputs of bench/hxp.sh, made in one pass each, so that files of a
// gigabyte and scripts of ten million lines take seconds, not minutes.
// bench/hxp.sh compiles it into its scratch directory; it is no part of the
// programs.
//
//   hxp_inputs random FILE BYTES SEED
//       FILE gets BYTES pseudo-random bytes.
//   hxp_inputs change ORIGINAL MODIFIED HEX RESTORE spread|block COUNT SEED
//       MODIFIED becomes ORIGINAL with COUNT bytes changed: spread evenly
//       over the file, or in one block in its middle. HEX gets the changes
//       as xxd -r reads them, RESTORE the bytes they overwrite: lines of
//       "ADDRESS: HEX BYTES", up to 16 bytes a line where the changes lie
//       together. "-" for an output that is not wanted.
//   hxp_inputs shuffle SCRIPT SHUFFLED HEX SEED
//       SHUFFLED gets the lines of SCRIPT (one file, as hxp diff writes it)
//       with its CHANGE lines in random order and every other line on top;
//       HEX the same changes in the same order, for xxd -r.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "hxp_inputs: " << what << '\n';
  std::exit(1);
}

std::uint64_t number(const char* text) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') fail(std::string("not a number: ") + text);
  return value;
}

// splitmix64: quick, and the same sequence for the same seed everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Below bound (> 0); the bias of the modulo does not matter here.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

std::FILE* open_file(const std::string& path, const char* mode) {
  if (path == "-") return nullptr;
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) fail("cannot open " + path + ": " + std::strerror(errno));
  return file;
}

void close_file(std::FILE* file, const std::string& path) {
  if (file && std::fclose(file) != 0) fail("cannot write " + path + ": " + std::strerror(errno));
}

// Writes changes as xxd -r reads a hex dump, in the order they come: a line
// holds up to 16 bytes at consecutive addresses, and a change that does not
// follow the previous one starts a new line.
class HexDump {
 public:
  explicit HexDump(std::FILE* file) : file_(file) {}
  HexDump(const HexDump&) = delete;
  HexDump& operator=(const HexDump&) = delete;
  ~HexDump() { flush(); }

  void add(std::uint64_t address, std::uint8_t value) {
    if (!file_) return;
    if (count_ == 16 || (count_ > 0 && address != start_ + count_)) flush();
    if (count_ == 0) start_ = address;
    bytes_[count_++] = value;
  }

  void flush() {
    if (count_ == 0) return;
    static constexpr char kDigits[] = "0123456789abcdef";
    char line[64];
    int length = std::snprintf(line, sizeof line, "%08llx: ", static_cast<unsigned long long>(start_));
    for (int i = 0; i < count_; ++i) {
      line[length++] = kDigits[bytes_[i] >> 4];
      line[length++] = kDigits[bytes_[i] & 0xF];
    }
    line[length++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(length), file_);
    count_ = 0;
  }

 private:
  std::FILE* file_;
  std::uint64_t start_ = 0;
  std::uint8_t bytes_[16] = {};
  int count_ = 0;
};

int make_random(const std::string& path, std::uint64_t bytes, std::uint64_t seed) {
  std::FILE* file = open_file(path, "wb");
  Random random(seed);
  std::vector<std::uint64_t> chunk(kChunk / 8);
  while (bytes > 0) {
    for (std::uint64_t& word : chunk) word = random.next();
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kChunk));
    if (std::fwrite(chunk.data(), 1, take, file) != take) fail("cannot write " + path);
    bytes -= take;
  }
  close_file(file, path);
  return 0;
}

// The addresses of the changes, in increasing order: the i-th of count lies
// in the i-th of count equal stretches of the file (all different, spread
// over the whole file), or the count bytes in the middle of the file.
class Addresses {
 public:
  Addresses(std::uint64_t size, std::uint64_t count, bool spread, Random& random)
      : size_(size), count_(count), spread_(spread), random_(random) {}

  bool next(std::uint64_t& address) {
    if (i_ == count_) return false;
    if (spread_) {
      std::uint64_t low = i_ * size_ / count_;
      std::uint64_t high = (i_ + 1) * size_ / count_;
      address = low + random_.below(high - low);
    } else {
      address = (size_ - count_) / 2 + i_;
    }
    ++i_;
    return true;
  }

 private:
  std::uint64_t size_;
  std::uint64_t count_;
  bool spread_;
  Random& random_;
  std::uint64_t i_ = 0;
};

int make_changes(char** argv) {
  std::string original_path = argv[0], modified_path = argv[1], hex_path = argv[2], restore_path = argv[3];
  std::string kind = argv[4];
  std::uint64_t count = number(argv[5]);
  Random random(number(argv[6]));
  if (kind != "spread" && kind != "block") fail("spread or block, not " + kind);

  std::FILE* original = open_file(original_path, "rb");
  if (!original) fail("an original is needed");
  std::fseek(original, 0, SEEK_END);
  std::uint64_t size = static_cast<std::uint64_t>(std::ftell(original));
  std::fseek(original, 0, SEEK_SET);
  if (count == 0 || count > size) fail("between 1 and " + std::to_string(size) + " changes, not " + std::to_string(count));
  if (size > UINT64_MAX / count) fail("too large");

  std::FILE* modified = open_file(modified_path, "wb");
  std::FILE* hex_file = open_file(hex_path, "w");
  std::FILE* restore_file = open_file(restore_path, "w");
  {
    HexDump hex(hex_file);
    HexDump restore(restore_file);
    Addresses addresses(size, count, kind == "spread", random);
    std::uint64_t address = 0;
    bool more = addresses.next(address);
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint64_t start = 0; start < size; start += kChunk) {
      std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - start));
      if (std::fread(chunk.data(), 1, length, original) != length) fail("cannot read " + original_path);
      for (; more && address < start + length; more = addresses.next(address)) {
        std::uint8_t& byte = chunk[static_cast<std::size_t>(address - start)];
        std::uint8_t old_value = byte;
        byte = static_cast<std::uint8_t>(old_value ^ (1 + random.below(255)));  // always another value
        hex.add(address, byte);
        restore.add(address, old_value);
      }
      if (modified && std::fwrite(chunk.data(), 1, length, modified) != length) fail("cannot write " + modified_path);
    }
  }
  std::fclose(original);
  close_file(modified, modified_path);
  close_file(hex_file, hex_path);
  close_file(restore_file, restore_path);
  return 0;
}

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "CHANGE ADDRESS OLD NEW": the address and the new value.
bool parse_change(std::string_view line, std::uint64_t& address, std::uint8_t& value) {
  constexpr std::string_view kChange = "CHANGE ";
  if (!line.starts_with(kChange)) return false;
  line.remove_prefix(kChange.size());
  address = 0;
  std::size_t i = 0;
  for (; i < line.size() && unhex(line[i]) >= 0; ++i) address = address << 4 | static_cast<std::uint64_t>(unhex(line[i]));
  std::size_t last = line.find_last_not_of(" \t\r");
  if (i == 0 || last == std::string_view::npos || last < 1) return false;
  int high = unhex(line[last - 1]), low = unhex(line[last]);
  if (high < 0 || low < 0) return false;
  value = static_cast<std::uint8_t>(high << 4 | low);
  return true;
}

int shuffle(char** argv) {
  std::string script_path = argv[0], shuffled_path = argv[1], hex_path = argv[2];
  Random random(number(argv[3]));
  std::ifstream script(script_path, std::ios::binary);
  if (!script) fail("cannot open " + script_path);
  // The top (comments, FILE, fingerprint), the CHANGE lines, and the
  // comments after them (the line that closes a script of hxp diff), which
  // stay at the end.
  std::vector<std::string> top, changes, bottom;
  std::string line;
  while (std::getline(script, line)) {
    if (line.starts_with("CHANGE ")) {
      if (!bottom.empty()) fail(script_path + ": a CHANGE line after the closing lines; one file only");
      changes.push_back(line);
    } else if (!changes.empty()) {
      if (!line.starts_with("#")) fail(script_path + ": a line after the CHANGE lines; one file only");
      bottom.push_back(line);
    } else {
      top.push_back(line);
    }
  }
  for (std::size_t i = changes.size(); i > 1; --i) std::swap(changes[i - 1], changes[random.below(i)]);

  std::FILE* shuffled = open_file(shuffled_path, "w");
  std::FILE* hex_file = open_file(hex_path, "w");
  {
    HexDump hex(hex_file);
    for (const std::string& text : top) std::fprintf(shuffled, "%s\n", text.c_str());
    for (const std::string& text : changes) {
      std::uint64_t address = 0;
      std::uint8_t value = 0;
      if (!parse_change(text, address, value)) fail(script_path + ": cannot read " + text);
      std::fprintf(shuffled, "%s\n", text.c_str());
      hex.add(address, value);
    }
    for (const std::string& text : bottom) std::fprintf(shuffled, "%s\n", text.c_str());
  }
  close_file(shuffled, shuffled_path);
  close_file(hex_file, hex_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "random" && argc == 5) return make_random(argv[2], number(argv[3]), number(argv[4]));
  if (command == "change" && argc == 9) return make_changes(argv + 2);
  if (command == "shuffle" && argc == 6) return shuffle(argv + 2);
  fail("usage: see the top of bench/hxp_inputs.cc");
}
