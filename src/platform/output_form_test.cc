/*
 * Checks the output-form helpers against tables of cases: how a locale name is picked from LC_ALL,
 * LC_CTYPE and LANG, which character set a locale name states, and which form and target set
 * choose() gives a terminal, a console or any other destination. Each row streams its input as the
 * failure message, so a failing row names itself.
 */
#include "platform/output_form.h"

#include <gtest/gtest.h>

namespace hexpoke::platform::output_form {
namespace {

TEST(OutputForm, TheLocaleIsTakenAsTheCLibraryTakesIt) {
  const struct {
    // A null pointer is an unset variable and "" a set but empty one; the first that is set and
    // non-empty wins, so the third row skips two empty values and yields LANG, and all unset gives
    // "".
    const char *lc_all, *lc_ctype, *lang, *expected;
  } cases[] = {
      {"ja_JP.UTF-8", "C", "C", "ja_JP.UTF-8"},
      {nullptr, "ja_JP.eucJP", "C.UTF-8", "ja_JP.eucJP"},
      {"", "", "ja_JP.SJIS", "ja_JP.SJIS"},
      {nullptr, nullptr, "C.UTF-8", "C.UTF-8"},
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(locale_name(c.lc_all, c.lc_ctype, c.lang), c.expected) << c.expected;
}

TEST(OutputForm, TheCharacterSetThatALocaleNameStates) {
  const struct {
    const char *locale, *charset;
  } cases[] = {
      {"ja_JP.UTF-8", "UTF-8"}, {"ja_JP.eucJP@cjk", "eucJP"}, {"de_DE@euro", ""}, {"C", ""},
      {"C.UTF-8", "UTF-8"},     {"ja_JP", ""},                {"", ""},
  };
  // The set is the text after the '.' up to any '@' modifier, so "ja_JP.eucJP@cjk" gives "eucJP";
  // a name without a '.', even "C", states none.
  for (const auto& c : cases) EXPECT_EQ(charset_in_locale_name(c.locale), c.charset) << c.locale;
}

TEST(OutputForm, ATerminalGetsTheTextsInItsCharacterSet) {
  const struct {
    const char* charset;
    Form form;
    const char* converted_to;
  } cases[] = {
      {"UTF-8", Form::converted, "UTF-8"},
      {"utf8", Form::converted, "UTF-8"},
      {"UTF8", Form::converted, "UTF-8"},
      {"EUC-JP", Form::converted, "EUC-JP"},
      {"eucJP", Form::converted, "eucJP"},
      {"ISO-8859-1", Form::converted, "ISO-8859-1"},  // holds no Japanese: the conversion fails, the bytes go
      {"SHIFT_JIS", Form::bytes, ""},
      {"Shift-JIS", Form::bytes, ""},
      {"SJIS", Form::bytes, ""},
      {"sjis", Form::bytes, ""},
      {"CP932", Form::bytes, ""},
      {"WINDOWS-31J", Form::bytes, ""},
      {"ANSI_X3.4-1968", Form::bytes, ""},  // the C and POSIX locales
      {"ASCII", Form::bytes, ""},
      {"", Form::bytes, ""},  // no locale at all
  };
  for (const auto& c : cases) {
    Choice choice = choose(Destination::terminal, c.charset, true);
    EXPECT_EQ(choice.form, c.form) << c.charset;
    // Spellings of UTF-8 come back as "UTF-8" and other converted sets as given; every bytes row
    // expects an empty charset.
    EXPECT_EQ(choice.charset, c.converted_to) << c.charset;
  }
}

TEST(OutputForm, FilesPipesAndConsoles) {
  for (const char* charset : {"UTF-8", "SHIFT_JIS", ""}) {
    for (bool escapes : {false, true}) {
      EXPECT_EQ(choose(Destination::other, charset, escapes).form, Form::bytes) << charset;
      // For a console only the escapes flag decides the form, whatever the charset.
      EXPECT_EQ(choose(Destination::console, charset, escapes).form,
                escapes ? Form::console_escapes : Form::console_attributes)
          << charset;
    }
  }
}

}  // namespace
}  // namespace hexpoke::platform::output_form
