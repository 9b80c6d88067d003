// The reports as the POSIX layer writes them to a terminal, in every locale
// form, against Python's conversion of their Shift_JIS bytes; and the bytes
// as they are wherever standard output is no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "report/message.h"
#include "support/reference_converter.h"

namespace hexpoke::platform {
namespace {

using testing::reference_conversion;

// Every code of the catalogue, and one outside it for the fallback text.
constexpr MessageCode kEveryCode[] = {
    MSG_DONE,           MSG_PRESS_ANY_KEY,     ERR_FILE_NOT_FOUND,     ERR_BAD_ADDRESS,
    ERR_ADDRESS_OUT_OF_FILE, ERR_BAD_OLD_VALUE, ERR_BAD_NEW_VALUE,   ERR_OLD_VALUE_MISMATCH,
    ERR_BAD_ARG_COUNT,  ERR_BAD_CHECK,         ERR_UNDEFINED_COMMAND,  MSG_NOTHING_REWRITTEN,
    ERR_SYNTAX,         MSG_ABNORMAL_END,      ERR_SCRIPT_NOT_FOUND,   ERR_CANNOT_OPEN_TARGET,
    ERR_CANNOT_WRITE_TARGET, static_cast<MessageCode>(2),
};

// Standard output sent somewhere else for a while, with the locale
// variables set as given; the platform chooses its form for it. Afterwards
// both are as they were, and the platform writes the bytes again.
class Redirected {
 public:
  Redirected(int destination, const std::vector<std::pair<const char*, const char*>>& locale) {
    for (const char* name : kLocaleVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    for (const auto& [name, value] : locale) setenv(name, value, 1);
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(destination, STDOUT_FILENO);
    prepare_process();
  }
  ~Redirected() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    prepare_process();  // not a terminal: the bytes as they are
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  static constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  int saved_stdout_ = -1;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Every report written through the platform, each read back from the other
// end as it arrives.
std::vector<std::string> reports_written(int destination, int other_end,
                                         const std::vector<std::pair<const char*, const char*>>& locale) {
  std::vector<std::string> arrived;
  Redirected redirected(destination, locale);
  for (MessageCode code : kEveryCode) {
    MessageLine report = message_head(code, COLOR_RED, 12);
    report.append(kMessageTail);
    write_output(report.view());
    char buffer[1024];
    ssize_t n = read(other_end, buffer, sizeof buffer);
    arrived.emplace_back(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return arrived;
}

// The texts of the catalogue, in Shift_JIS as the program holds them.
std::vector<std::string> catalogue_texts() {
  std::vector<std::string> texts;
  for (MessageCode code : kEveryCode) texts.emplace_back(message_text(code));
  return texts;
}

enum Shown { kBytes, kUtf8, kEucJp };

struct LocaleCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> locale;
  Shown charset;
};

TEST(TerminalOutput, EveryTextReadsRightInEveryLocaleForm) {
  const LocaleCase cases[] = {
      {"UTF-8", {{"LC_ALL", "C.UTF-8"}}, kUtf8},
      {"UTF-8 from LANG", {{"LANG", "C.UTF-8"}}, kUtf8},
      {"UTF-8 from LC_CTYPE over LANG", {{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, kUtf8},
      // Installed or not, the locale names its character set.
      {"UTF-8, a locale that may not be installed", {{"LC_ALL", "ja_JP.UTF-8"}}, kUtf8},
      {"EUC-JP", {{"LC_ALL", "ja_JP.eucJP"}}, kEucJp},
      {"Shift_JIS", {{"LC_ALL", "ja_JP.SJIS"}}, kBytes},
      {"CP932", {{"LC_ALL", "ja_JP.CP932"}}, kBytes},
      {"C", {{"LC_ALL", "C"}}, kBytes},
      {"POSIX", {{"LC_ALL", "POSIX"}}, kBytes},
      {"no locale", {}, kBytes},
      {"LC_ALL over LANG", {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, kBytes},
      // A character set that holds no Japanese: the texts cannot be
      // converted, so they go as they are.
      {"Latin-1", {{"LC_ALL", "en_US.ISO-8859-1"}}, kBytes},
  };
  const std::vector<std::string> texts = catalogue_texts();
  const std::vector<std::string> in_utf8 = reference_conversion(texts, "shift_jis", "utf-8");
  const std::vector<std::string> in_euc_jp = reference_conversion(texts, "shift_jis", "euc_jp");
  for (const LocaleCase& c : cases) {
    int master = -1, terminal = -1;
    termios raw{};
    cfmakeraw(&raw);  // no output processing: the bytes arrive as written
    ASSERT_EQ(openpty(&master, &terminal, nullptr, &raw, nullptr), 0);
    std::vector<std::string> arrived = reports_written(terminal, master, c.locale);
    close(master);
    close(terminal);
    const std::vector<std::string>& shown = c.charset == kUtf8 ? in_utf8 : c.charset == kEucJp ? in_euc_jp : texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(arrived[i], "\x1b[31m[00012]" + shown[i] + "\x1b[0m\n") << c.name << ", code " << kEveryCode[i];
  }
}

TEST(TerminalOutput, APipeGetsTheBytesInAnyLocale) {
  for (const char* locale : {"C.UTF-8", "ja_JP.eucJP", "C"}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<std::string> arrived = reports_written(ends[1], ends[0], {{"LC_ALL", locale}});
    close(ends[0]);
    close(ends[1]);
    std::vector<std::string> texts = catalogue_texts();
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(arrived[i], "\x1b[31m[00012]" + texts[i] + "\x1b[0m\n") << locale << ", code " << kEveryCode[i];
  }
}

}  // namespace
}  // namespace hexpoke::platform
