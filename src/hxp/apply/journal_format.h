// The journal of an apply, as it lies on the disk. Every number is
// little-endian.
//
//   "HXPJRNL" and the format's version as one byte (2)
//   for every target, in the order in which apply writes them:
//     'B' runs of changed bytes, in address order:
//         target (u32), address (u32), count (u16), the old bytes, the new bytes
//     'T' the target, after its runs:
//         target (u32), names (u8: 0 ANSI, 1 UTF-8), size before (u64),
//         size after (u64), id (u64 volume, u64 index), has the original
//         fingerprint (u8) and then its size (u64) and hash (16 bytes),
//         the path as the script named it (u32 length, bytes), its full
//         path (u32 length, bytes; empty when it could not be had), and
//         where it lies below the script's folder (u32 length, bytes; empty
//         when it lies outside it)
//   'S' the script: its size (u64) and the XXH3-128 hash of its bytes
//       (16 bytes), so that the journal of one script is never taken for
//       another's
//   'E' the number of records before it (u64), then the XXH3-128 hash of
//       every byte before the hash (16 bytes); nothing follows it.
//
// Only bytes inside a file's old size are journalled: what apply writes past
// the end goes when the file gets its old size back.
#ifndef HEXPOKE_HXP_APPLY_JOURNAL_FORMAT_H_
#define HEXPOKE_HXP_APPLY_JOURNAL_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hexpoke::hxp::journal {

inline constexpr std::string_view kMarker = "HXPJRNL";
inline constexpr std::uint8_t kVersion = 3;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr char kBytesRecord = 'B';
// A 'B' record before its bytes: the kind, target, address and count.
inline constexpr std::size_t kRunHeaderSize = 1 + 4 + 4 + 2;
inline constexpr char kTargetRecord = 'T';
inline constexpr char kScriptRecord = 'S';
inline constexpr char kEndRecord = 'E';
inline constexpr std::size_t kLongestRun = 0xFFFF;
inline constexpr std::size_t kHashSize = 16;
// No path a journal holds is longer.
inline constexpr std::uint32_t kLongestText = std::uint32_t{1} << 16;

}  // namespace hexpoke::hxp::journal

#endif  // HEXPOKE_HXP_APPLY_JOURNAL_FORMAT_H_
