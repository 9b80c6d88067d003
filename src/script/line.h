// One line of a patch script: what kind of line it is, what it does to the
// patch context, and the change it makes.
//
//   (blank), # comment          nothing
//   PATH = directory            the target directory; clears the file name
//   FILE = name                 the target file, relative to the directory
//   CHECK ON | OFF              compare stated old values with the file or not
//   CHANGE address [old] new    change one byte inside the file
//   address [old] new           change one byte, also at or past the end
//
// Fields are separated by blanks, tabs, commas and "="; a colon also ends the
// first field. Keywords, ON/OFF and hexadecimal digits ignore case.
#ifndef HEXPOKE_SCRIPT_LINE_H_
#define HEXPOKE_SCRIPT_LINE_H_

#include <array>
#include <optional>
#include <string_view>

#include "patch/core.h"
#include "patch/hex.h"
#include "report/reporter.h"
#include "report/message.h"

namespace hexpoke {

// Interprets one line (at most 511 characters, without its line break; a zero
// byte ends it) and returns 0 or the code of the first step that failed. The
// validate pass runs every step and every probe but writes nothing; the apply
// pass runs the same steps, then writes the byte. It reports nothing itself;
// only a failed write in the apply pass reports its own failure. What the steps found is left in finding (whose line number the
// caller sets): the target, the address, the values, the faulty field.
MessageCode process_line(Core& core, std::string_view line, Pass pass, Finding& finding);

// The same, for a caller that does not look at the finding.
MessageCode process_line(Core& core, std::string_view line, Pass pass);

// The value of a PATH or FILE line as the script writes it: the rest of the
// line after its first "=", without the blanks right after it. Nothing when
// the line has no "=". trimmed: the line without its blanks around it, as a
// finding's text holds it.
std::optional<std::string_view> value_after_equals(std::string_view trimmed);

// The number of fields of a text, cut as process_line cuts a line.
int count_tokens(std::string_view text);

// Cuts a text into fields: the first field ends at a blank, tab, comma, "=",
// line feed or colon, every later one at the same characters but the colon.
// A run of separators counts as one, and the separator that ends a field is
// consumed with it, so in "100::FF" the second field is ":FF". The text is
// cut once, whole: the fields are counted and the first ones kept, as many
// as a line ever reads.
class FieldCutter {
 public:
  explicit FieldCutter(std::string_view text);
  // The next field, or nothing when the text holds no more.
  Field next();
  // How many fields the whole text holds.
  int count() const { return count_; }

 private:
  static constexpr int kKept = 5;  // CHANGE address old new, and one more
  std::array<std::string_view, kKept> fields_;
  int count_ = 0;
  int next_ = 0;
};

}  // namespace hexpoke

#endif  // HEXPOKE_SCRIPT_LINE_H_
