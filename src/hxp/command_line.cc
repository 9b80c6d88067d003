/*
 * Turns hxp's argument list into a CommandLine that the caller acts on. parse_command_line settles
 * the first argument itself: a help flag, --version, or a subcommand name looked up in
 * kSubcommands. It then hands the remaining arguments to an OptionReader, which sorts each one
 * into an operand or an option. Options are identified through kOptions and accepted only when
 * their bit is in the subcommand's option set. Operand counts and clashing options are checked
 * after the walk. Only the first error found is kept, and help_text and name_of read the same
 * table.
 */
#include "hxp/command_line.h"

#include <array>

namespace hexpoke::hxp {
namespace {

// The options, as bits of the set each subcommand takes.
enum OptionBit : unsigned {
  // Each option is a distinct power of two, so a subcommand's accepted set is an OR of bits and
  // option() tests membership with a single &; the ten bits fit easily in an unsigned.
  kOutput = 1u << 0,
  kExclude = 1u << 1,
  kList = 1u << 2,
  kOutside = 1u << 3,
  kVerbose = 1u << 4,
  kQuiet = 1u << 5,
  kForce = 1u << 6,
  kDiscard = 1u << 7,
  kJson = 1u << 8,
  kDirectory = 1u << 9,
};

// One row of kOptions. takes_value decides whether option() looks for a value joined to the option
// or in the next argument.
struct OptionInfo {
  OptionBit bit;
  char short_name;  // '\0': none
  std::string_view long_name;
  bool takes_value;
};

// Searched in order and the first match wins. Long names must match whole, or be followed directly
// by '=' for options with values, so abbreviations such as "--verb" are unknown options.
constexpr std::array kOptions = {
    OptionInfo{kOutput, 'o', "output", true},    OptionInfo{kExclude, '\0', "exclude", true},
    OptionInfo{kList, '\0', "list", false},      OptionInfo{kOutside, '\0', "outside", false},
    OptionInfo{kVerbose, 'v', "verbose", false}, OptionInfo{kQuiet, 'q', "quiet", false},
    OptionInfo{kForce, '\0', "force", false},    OptionInfo{kDiscard, '\0', "discard", false},
    OptionInfo{kJson, '\0', "json", false},      OptionInfo{kDirectory, 'C', "directory", true},
};

// One row of kSubcommands. For every subcommand but help, operands is an exact count; help takes
// zero or one and is checked separately. operand_names is indexed by how many operands were given,
// so two entries cover the largest count, which is diff's.
struct SubcommandInfo {
  Subcommand subcommand;
  std::string_view name;
  std::size_t operands;  // how many it takes
  unsigned options;      // the options that mean something to it
  std::array<std::string_view, 2> operand_names;  // as the help names them
  std::string_view help;
};

// Returned by help_text for any subcommand without a row in kSubcommands, which means
// Subcommand::none and Subcommand::version.
constexpr std::string_view kOverview =
    R"(usage: hxp COMMAND [ARGUMENTS]

Make, check, apply and undo HEXPOKE patch scripts (.hxp) from a shell.

Commands:
  diff ORIGINAL MODIFIED [-o SCRIPT] [--exclude PATTERN]...
                   write the script that turns ORIGINAL into MODIFIED
  check SCRIPT     check that a script fits its files; write nothing
  apply SCRIPT     check a script, then apply it, all or nothing: nothing is
                   written unless every line can be applied
  undo SCRIPT [-o UNDO]
                   before SCRIPT is applied, write the script that reverts it
  recover SCRIPT [--outside] [--force | --discard]
                   after an apply of SCRIPT was cut short, put every file
                   back as it was
  help [COMMAND]   show this help, or the help of a command

SCRIPT may be "-" (standard input), a pipe or a FIFO, and may be compressed
with gzip; a SCRIPT read once keeps its journal under a name of its own.

Options of the commands ('hxp help COMMAND' tells each command's own):
  -o, --output FILE  diff, undo: write the script to FILE, not to standard
                     output; compressed with gzip when FILE ends in .gz
  -C, --directory DIR
                     check, apply, undo, recover: the targets lie in DIR (and
                     must stay there), a relative PATH starts there, and so
                     does the journal, wherever the script lies
  --json             diff, check, apply, recover: the outcome as one JSON
                     object on standard output (its form: hxp(1))
  --exclude PATTERN  diff: leave out the entries that match PATTERN
  --list             check: also write every target to standard output
  --outside          check, apply, recover: let targets lie outside the
                     script's folder, or DIR
  -v, --verbose      check, apply, undo: tell every faulty line, and every
                     file of a script that is applied already
  -q, --quiet        diff, check, apply, undo: show no progress
  --force            recover: put back over files changed since
  --discard          recover: remove the journal, change no file
  -h, --help         show this help, or with a command its help
  --version          show the version

Exit status, and what to do:
  0  done: written, would apply (check), applied, applied already (apply),
     or recovered
  1  refused, nothing written: the script does not fit its files (another
     version, only some of them patched) or changes nothing, or the inputs
     cannot become a script; do not try again as it is
  2  a usage error, or a file that cannot be read or written
  3  apply: a write failed, and every file is as it was
  4  an apply of the script was cut short and its journal waits: run
     'hxp recover' with the same SCRIPT and -C first
  5  check: applied already; there is nothing to do
  6  the script is not whole (cut short in transfer, or edited): get it again
  75 busy: another run or program holds a file or the journal; try again

Scripts go to standard output or to the file of -o; messages go to standard
error. hxp never waits for a key. See hxp(1).
)";

// diff's help, reached through its row in kSubcommands.
constexpr std::string_view kDiffHelp =
    R"(usage: hxp diff ORIGINAL MODIFIED [-o SCRIPT] [--exclude PATTERN]... [--quiet] [--json]

Writes the patch script that turns ORIGINAL into MODIFIED: two files, or two
directories, whose files of the same relative path are paired.

Every byte that differs becomes a line CHANGE address old new, so applying the
script to any file but ORIGINAL is refused whole. Bytes past the original's
end become address lines, which make the file longer. After each FILE line a
comment records the size and hash of both versions of the file.

With two files the script names ORIGINAL by its file name: put the script
beside it. With two directories it names every file by its path relative to
the top of the directory (the same on both sides), and has no PATH line: put
the script at the top of the original directory, where those paths start.

A file or directory reached by several ways (links, hard links) is compared
and named once, and a loop of links ends where it comes back. What is neither
a file nor a directory (a link that leads nowhere, a pipe, a socket, a
device) is named in a warning and left out. On Windows names pair whatever
their case, as Windows looks them up.

Refused, with a message that names the file, and no script written:
  - a modified file shorter than its original;
  - a file present on one side only (leave it out with --exclude);
  - one original file under two names whose modified files differ;
  - a name that a script line cannot carry;
  - a byte to write past address FFFFFFFF, the last a script can hold
    (files of any size are compared).
Identical inputs give a script without change lines. The script ends with a
line that counts its files and lines, so that a copy cut short is refused.

Options:
  -o, --output SCRIPT   write the script to SCRIPT, not to standard output;
                        SCRIPT appears only once it is complete, keeps the
                        permissions of the file it replaces, and is never
                        one of the inputs (a refusal, status 2); a SCRIPT
                        whose name ends in .gz is compressed with gzip
  --exclude PATTERN     leave out the entries of two directories whose path
                        matches PATTERN; may be given more than once
  -q, --quiet           show no progress; without it, a diff that runs for
                        more than two seconds shows how far it has come on
                        standard error, when that is a terminal
  --json                the outcome as one JSON object on standard output
                        (needs -o SCRIPT)

A PATTERN is matched against the path relative to the directories compared,
with '/' between directories ('\' counts as '/'). '*' and '?' match any
characters and one character but '/', [abc] and [a-z] one of a set, and '**'
any characters, '/' too. A directory that matches is left out whole.
  *.bak        a name, at any depth
  saves/*.bak  the end of a path, from a '/' on
  /saves       from the top only
  cache/       directories only
On Windows letters match in either case.

Exit status: 0 written; 1 refused; 2 a usage error, or a file that cannot be
read or written.
)";

// check's help, reached through its row in kSubcommands.
constexpr std::string_view kCheckHelp =
    R"(usage: hxp check SCRIPT [-C DIR] [--list] [--outside] [--verbose] [--quiet] [--json]

Checks every line of SCRIPT against its files, as hexpoke does before it
applies a script, and writes nothing. Every faulty line is reported as

  SCRIPT:LINE: TARGET: what is wrong

in line order, with the address, the byte found and the byte expected for an
old value that differs, and the file's size for an address past its end;
lines that fail alike on one file one after another are told as one. A line
that passes this check but would still fail when the script is applied,
because an earlier line changes the same byte (under any of the file's
names), is reported as well, and every byte that the script changes twice is
warned about. Every target must open for writing; where the script carries
fingerprints (hxp diff writes them), every target must be the original.
Ends with what the script touches: "SCRIPT: 3 files, 1,234 bytes changed,
16 added". SCRIPT "-" is read from standard input; a pipe or a FIFO is read
once too, and a script compressed with gzip is read as the script it holds.

When every target is the modified version already, says "SCRIPT: already
applied" in one line (status 5); when only some are, tells each target as
patched, original or neither (status 1). A script of hxp diff or undo that
has lost its end line, or disagrees with it, is refused as cut short (status
6); a script that changes nothing, or whose lines end in CR alone, is
refused.

Options:
  -C, --directory DIR
              the targets lie in DIR, and must stay there; a relative PATH
              starts there, and the journal is looked for there
  --list      also write every target to standard output: bytes changed,
              bytes added and its path, separated by tabs
  --outside   let targets lie outside the script's folder, or DIR (refused
              without)
  -v, --verbose
              tell every faulty line, none collapsed, and every target of a
              script that is applied already
  -q, --quiet
              show no progress; without it, a check that runs for more than
              two seconds shows how far it has come on standard error, when
              that is a terminal
  --json      the outcome as one JSON object on standard output (not with
              --list, whose files it names)

Exit status: 0 the script would apply; 1 it would not; 2 a usage error, or
a script that cannot be read; 4 the journal of an interrupted apply waits
(recover first); 5 it is applied already; 6 the script is not whole; 75 an
apply of it is running, or another run holds its files (try again).
)";

// apply's help, reached through its row in kSubcommands.
constexpr std::string_view kApplyHelp =
    R"(usage: hxp apply SCRIPT [-C DIR] [--outside] [--verbose] [--quiet] [--json]

Applies SCRIPT, all or nothing: checks it first, as hxp check does, and
writes nothing unless the whole script can be applied. Every target is
opened once and locked against other runs, and judged and written through
that open file. A journal of every byte it will change, old and new, is
written, flushed, and only then named beside the script (SCRIPT-journal);
then the files are written one by one, each flushed before the next, the
result is read back, and the journal is removed. A write that fails, or a
file that another program changed since the check, puts every file it wrote
back. After a crash or a kill, 'hxp recover SCRIPT' does. hxp never waits
for a key. SCRIPT may be read once (standard input, a pipe, a FIFO) and
compressed with gzip; its journal is then named by its fingerprint,
"hxp-script-HASH-journal", in the current folder or DIR.

A script whose targets are all the modified version already is "already
applied": said in one line, nothing written, status 0, so that applying
twice is safe. Targets only some of which are patched are told one a line,
and nothing is written (status 1).

Options:
  -C, --directory DIR
              the targets lie in DIR, and must stay there, a relative PATH
              starts there, and the journal goes there (DIR/SCRIPT-journal),
              wherever the script lies
  --outside   let targets lie outside the script's folder, or DIR (refused
              without)
  -v, --verbose
              tell every faulty line, none collapsed, and every target of a
              script that is applied already
  -q, --quiet
              show no progress; without it, an apply that runs for more than
              two seconds shows how far it has come on standard error, when
              that is a terminal
  --json      the outcome as one JSON object on standard output: "applied"
              with "changed": true, or "already-applied" with false...

Exit status: 0 everything applied, or applied already; 1 nothing written:
faulty lines, targets only some of which are patched, or a script that
changes nothing; 2 a usage error, or a script or journal that cannot be read
or written; 3 a write failed, and every file is as it was; 4 the journal of
an interrupted apply waits (recover first); 6 the script is not whole; 75 an
apply of it is running, or another run or program holds a target (try
again).
)";

// undo's help, reached through its row in kSubcommands.
constexpr std::string_view kUndoHelp =
    R"(usage: hxp undo SCRIPT [-C DIR] [-o UNDO] [--verbose] [--quiet]

Run before SCRIPT is applied: writes the script that reverts it. Every byte
that SCRIPT changes gets one line that expects the value SCRIPT writes and
puts back the byte the file holds now.

A script cannot make a file shorter, so the lines of SCRIPT that make a file
longer cannot be undone: they are named, and no script is written. Neither
is one written for a script with faulty lines.

The undo script names its files as SCRIPT does: keep it beside SCRIPT.

Options:
  -C, --directory DIR the targets lie in DIR, as for hxp apply -C DIR
  -o, --output UNDO   write the undo script to UNDO, not to standard output;
                      UNDO appears only once it is complete, compressed with
                      gzip when its name ends in .gz
  -v, --verbose       tell every faulty line of SCRIPT, none collapsed
  -q, --quiet         show no progress

Exit status: 0 written; 1 SCRIPT has faulty lines or lines that cannot be
undone; 2 a usage error, or a file that cannot be read or written.
)";

// recover's help, reached through its row in kSubcommands.
constexpr std::string_view kRecoverHelp =
    R"(usage: hxp recover SCRIPT [-C DIR] [--outside] [--force | --discard] [--json]

After hxp apply of SCRIPT was interrupted (killed, a power cut, a crash),
puts every file that it had begun to change back as it was before that
apply, from the journal that apply leaves beside the script
(SCRIPT-journal), reads them back, and removes the journal. Without a
journal there is nothing to recover.

It never makes things worse: it writes nothing unless the journal is a
whole journal of hxp that no running apply holds, and every file it names
holds, at every byte the apply changes, the old or the new value, has its
old or its new size, and with the old bytes put back is the original that
the script's fingerprint names. A file changed since is named and left as
it is, and the journal stays. Files that still hold their old bytes are not
written. A journal is put back only for the script it was written for,
and only on the files below that script's folder as it is now (a folder
copied with its journal recovers itself, never the folder it came from);
a name that leads elsewhere now (a link put in a file's place) is left
alone.

Give it the SCRIPT and -C DIR that the apply was given: the journal is
found where that apply put it (a script read once is read again, for its
fingerprint).

Options:
  -C, --directory DIR
              the journal of an apply with -C DIR, in DIR, and the files
              below DIR
  --outside   also put back files that lie outside the script's folder, or
              DIR
  --force     put the journal's bytes and sizes back over files that have
              changed since, saying what it overwrites
  --discard   remove the journal, damaged or whole, and change no file: for
              after the files have been looked at
  --json      the outcome as one JSON object on standard output

Exit status: 0 recovered, nothing to recover, or discarded; 1 a file changed
since, is gone or lies outside the script's folder, nothing written, the
journal stays; 2 a usage error, a journal that is damaged, unreadable, not
hxp's or another script's (it stays, untouched), or a file that cannot be
put back; 75 an apply of it is running, or another run holds a file (try
again).
)";

// The help of the help subcommand itself, as in "hxp help help".
constexpr std::string_view kHelpHelp =
    R"(usage: hxp help [COMMAND]

Shows the help of hxp, or of one of its commands: diff, check, apply, undo,
recover.
)";

// The help row's option set is 0, so any option after "help" other than a help flag fails, for
// example "help: --json is not one of its options".
constexpr std::array kSubcommands = {
    SubcommandInfo{Subcommand::diff, "diff", 2, kOutput | kExclude | kQuiet | kJson, {"ORIGINAL", "MODIFIED"},
                   kDiffHelp},
    SubcommandInfo{Subcommand::check, "check", 1, kList | kOutside | kVerbose | kQuiet | kJson | kDirectory,
                   {"SCRIPT"}, kCheckHelp},
    SubcommandInfo{Subcommand::apply, "apply", 1, kOutside | kVerbose | kQuiet | kJson | kDirectory, {"SCRIPT"},
                   kApplyHelp},
    SubcommandInfo{Subcommand::undo, "undo", 1, kOutput | kVerbose | kQuiet | kDirectory, {"SCRIPT"}, kUndoHelp},
    SubcommandInfo{Subcommand::recover, "recover", 1, kOutside | kForce | kDiscard | kJson | kDirectory, {"SCRIPT"},
                   kRecoverHelp},
    SubcommandInfo{Subcommand::help, "help", 1, 0, {"COMMAND"}, kHelpHelp},
};

// Linear search; yields nullptr for none and version, which have no row.
const SubcommandInfo* info_of(Subcommand subcommand) {
  for (const SubcommandInfo& info : kSubcommands)
    if (info.subcommand == subcommand) return &info;
  return nullptr;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Reads the arguments after the subcommand's name into the command line.
bool asks_for_help(std::string_view argument, HelpConvention convention) {
  // "/?" counts only under dashes_and_slash; under dashes it does not start with '-', so read()
  // keeps it as an operand and parse_command_line reports it as an unknown command.
  return argument == "-h" || argument == "--help" ||
         (convention == HelpConvention::dashes_and_slash && argument == "/?");
}

// Fills one CommandLine from the arguments that follow the subcommand name, checking them against
// that subcommand's row. It is built as a temporary in parse_command_line and read once, so the
// references it holds outlive it.
class OptionReader {
 public:
  OptionReader(CommandLine& command, const SubcommandInfo& info, HelpConvention convention)
      : command_(command), info_(info), convention_(convention) {}
  // Walks every argument, then checks the operand count and option combinations unless help was
  // asked for.
  void read(std::span<const std::string_view> arguments);

 private:
  // Reads one option; returns how many more arguments it used.
  std::size_t option(std::string_view argument, std::span<const std::string_view> rest);
  // Sets the CommandLine field of an option that takes no value.
  void set_flag(OptionBit bit);
  // Stores the value of -o, -C or --exclude; argument is the option as written, used in messages.
  void set_value(const OptionInfo& option, std::string_view argument, std::string_view value);
  // Keeps only the first message, so the usage error names the earliest problem while later checks
  // still run silently.
  void fail(std::string text) {
    if (command_.error.empty()) command_.error = std::move(text);
  }

  CommandLine& command_;
  const SubcommandInfo& info_;
  HelpConvention convention_;
};

// Options and operands may be mixed in any order; each argument is classified on its own.
void OptionReader::read(std::span<const std::string_view> arguments) {
  // Once "--" has been seen, every later argument is an operand, even "-h" or "-x".
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && asks_for_help(argument, convention_)) {
      // Help is recorded rather than returned at once, so the walk continues and an unknown option
      // after "-h" still yields an error.
      command_.help = true;
    } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      // Snapshots taken before option() so the changes it makes can be attributed to this argument
      // and given a place.
      const bool output_before = command_.output.has_value();
      const bool directory_before = command_.directory.has_value();
      const std::size_t excludes_before = command_.excludes.size();
      std::size_t used = option(argument, arguments.subspan(i + 1));
      // Example: after "undo", the arguments "-o undo.hxp fix.hxp" give i=0 and used=1, so
      // place=3, which is undo.hxp counting "undo" as 1. "-oundo.hxp" gives used=0, so place=2,
      // the option itself.
      const std::size_t place = i + used + 2;  // of the option's value: after the subcommand, from 1
      // Only the first -o or -C that sets a value records its place; a repeat has already failed
      // in set_value.
      if (!output_before && command_.output) command_.output_place = place;
      if (!directory_before && command_.directory) command_.directory_place = place;
      // Each --exclude adds exactly one pattern, even an empty one, so exclude_places stays the
      // same length as excludes.
      if (command_.excludes.size() != excludes_before) command_.exclude_places.push_back(place);
      // Skips the separate value that option() consumed.
      i += used;
    } else {
      // Also reached by a lone "-", because an option needs at least two characters, so "-" stands
      // as a script on standard input.
      command_.operands.emplace_back(argument);
      // i counts from the first argument after the subcommand, so +2 skips the subcommand and
      // makes the place count from 1.
      command_.operand_places.push_back(i + 2);  // after the subcommand, counted from 1
    }
  }
  // With help asked for, no operand count or combination is checked, so "diff -h" is not a
  // missing-operand error; errors from options already read remain.
  if (command_.help) return;
  std::size_t given = command_.operands.size();
  // help takes zero or one operand, the name of a command, and has no option combinations to
  // check.
  if (info_.subcommand == Subcommand::help) {
    if (given > 1) fail("help: too many arguments; it takes one COMMAND at most");
    return;
  }
  // given is smaller than operands here, so the index stays inside operand_names. Example: diff
  // with one operand gives given=1 and "diff: missing MODIFIED".
  if (given < info_.operands)
    fail(std::string(info_.name) + ": missing " + std::string(info_.operand_names[given]));
  else if (given > info_.operands)
    fail(std::string(info_.name) + ": too many arguments: '" + command_.operands[info_.operands] + "'");
  // The JSON object is standard output's one content.
  if (command_.json && command_.list)
    fail(std::string(info_.name) + ": --json and --list exclude each other: the JSON object names every file");
  // With "-o -" the script would still go to standard output, so "-" counts as no file here.
  if (command_.json && info_.subcommand == Subcommand::diff && (!command_.output || *command_.output == "-"))
    fail("diff: --json needs -o SCRIPT: the script and the JSON object cannot share standard output");
}

// Returns 0 when the option's value is joined or absent, and 1 when it took the next argument as
// its value.
std::size_t OptionReader::option(std::string_view argument, std::span<const std::string_view> rest) {
  // Which option, and its value when it is joined to it.
  const OptionInfo* option = nullptr;
  // Set only when the value is part of the same argument, as in "--output=x" or "-ox".
  std::optional<std::string_view> joined;
  for (const OptionInfo& info : kOptions) {
    // The argument without its first two characters; std::min keeps substr in range for a
    // two-character argument such as "-o", which gives an empty string.
    std::string_view long_form = argument.substr(std::min<std::size_t>(2, argument.size()));
    if (starts_with(argument, "--") && long_form == info.long_name) {
      option = &info;
    } else if (starts_with(argument, "--") && info.takes_value && starts_with(long_form, info.long_name) &&
               long_form.size() > info.long_name.size() && long_form[info.long_name.size()] == '=') {
      option = &info;
      joined = long_form.substr(info.long_name.size() + 1);
    } else if (!starts_with(argument, "--") && info.short_name != '\0' && argument[1] == info.short_name &&
               (argument.size() == 2 || info.takes_value)) {
      // A short option without a value must stand alone, so "-vq" matches nothing and is an
      // unknown option. For -o and -C any trailing characters become the value. argument[1] exists
      // because read() passes only arguments of two or more characters.
      option = &info;
      if (argument.size() > 2) joined = argument.substr(2);
    }
    if (option) break;
  }
  // The message names the argument as written, value included.
  if (!option) {
    fail(std::string(info_.name) + ": unknown option '" + std::string(argument) + "'");
    return 0;
  }
  // The option exists but this subcommand does not take it. The message cuts the argument at '=',
  // so "--output=x" given to check is named "--output"; without '=', find returns npos and substr
  // keeps the whole argument.
  if (!(info_.options & option->bit)) {
    fail(std::string(info_.name) + ": " + std::string(argument.substr(0, argument.find('='))) +
         " is not one of its options");
    return 0;
  }
  // Flags take no value, so a joined form such as "--json=x" never matches and ends up as an
  // unknown option above.
  if (!option->takes_value) {
    set_flag(option->bit);
    return 0;
  }
  if (joined) {
    set_value(*option, argument, *joined);
    return 0;
  }
  // A value-taking option as the last argument; the message names what the value should be.
  if (rest.empty()) {
    fail(std::string(info_.name) + ": " + std::string(argument) +
         (option->bit == kExclude     ? " needs a pattern"
          : option->bit == kDirectory ? " needs a folder"
                                      : " needs a file name"));
    return 0;
  }
  // The next argument is taken as the value whatever it looks like, so "-o -x" writes to a file
  // named "-x".
  set_value(*option, argument, rest.front());
  return 1;
}

// Options with values never reach here, so the default covers kOutput, kExclude and kDirectory.
void OptionReader::set_flag(OptionBit bit) {
  switch (bit) {
    case kList:
      command_.list = true;
      break;
    case kOutside:
      command_.outside = true;
      break;
    case kVerbose:
      command_.verbose = true;
      break;
    case kQuiet:
      command_.quiet = true;
      break;
    case kForce:
      command_.force = true;
      break;
    case kDiscard:
      command_.discard = true;
      break;
    case kJson:
      command_.json = true;
      break;
    default:
      break;
  }
}

// Dispatches on the option's bit; kOutput is the only value-taking option left after exclude and
// directory. An empty or repeated value is stored anyway, but fail makes the command line a usage
// error.
void OptionReader::set_value(const OptionInfo& option, std::string_view argument, std::string_view value) {
  if (option.bit == kExclude) {
    if (value.empty()) fail(std::string(info_.name) + ": --exclude needs a pattern");
    command_.excludes.emplace_back(value);
    return;
  }
  if (option.bit == kDirectory) {
    // --exclude may repeat, but -C and -o may be given once each.
    if (command_.directory) fail(std::string(info_.name) + ": -C given twice");
    if (value.empty()) fail(std::string(info_.name) + ": -C needs a folder");
    command_.directory = std::string(value);
    return;
  }
  if (command_.output) fail(std::string(info_.name) + ": -o given twice");
  // The message uses the option as written, up to any '=': "-o needs a file name" or "--output
  // needs a file name".
  if (value.empty()) fail(std::string(info_.name) + ": " + std::string(argument.substr(0, argument.find('='))) +
                          " needs a file name");
  command_.output = std::string(value);
}

}  // namespace

// Exact, case-sensitive match against the table's names; "version" has no row, so "hxp version" is
// an unknown command.
std::optional<Subcommand> subcommand_named(std::string_view name) {
  for (const SubcommandInfo& info : kSubcommands)
    if (info.name == name) return info.subcommand;
  return std::nullopt;
}

// Falls back to "hxp" for none and version, which have no row.
std::string_view name_of(Subcommand subcommand) {
  const SubcommandInfo* info = info_of(subcommand);
  return info ? info->name : "hxp";
}

// The first argument alone decides between help, version and a subcommand; only a subcommand's
// remaining arguments go through OptionReader.
CommandLine parse_command_line(std::span<const std::string_view> arguments, HelpConvention convention) {
  CommandLine command;
  // Subcommand stays none, so a caller showing help for this result gets the overview.
  if (arguments.empty()) {
    command.error = "no command given";
    return command;
  }
  std::string_view first = arguments.front();
  // A help flag first takes nothing after it; "hxp -h diff" is an error, and the message spells
  // "-h" as "--help". "hxp help diff" is the form that names a topic.
  if (asks_for_help(first, convention)) {
    command.subcommand = Subcommand::help;
    if (arguments.size() > 1) command.error = std::string(first == "-h" ? "--help" : first) + " takes no arguments";
    return command;
  }
  // Like help, --version must stand alone.
  if (first == "--version") {
    command.subcommand = Subcommand::version;
    if (arguments.size() > 1) command.error = "--version takes no arguments";
    return command;
  }
  std::optional<Subcommand> subcommand = subcommand_named(first);
  // An argument starting with '-' is reported as an option and any other as a command, so "--json"
  // first gives "unknown option '--json'".
  if (!subcommand) {
    command.error = starts_with(first, "-") ? "unknown option '" + std::string(first) + "'"
                                            : "unknown command '" + std::string(first) + "'";
    return command;
  }
  command.subcommand = *subcommand;
  // info_of cannot return nullptr here, since subcommand_named found the same row.
  OptionReader(command, *info_of(*subcommand), convention).read(arguments.subspan(1));
  return command;
}

// Subcommand::help has a row of its own, so its text is kHelpHelp; only none and version fall back
// to kOverview.
std::string_view help_text(Subcommand subcommand) {
  const SubcommandInfo* info = info_of(subcommand);
  return info ? info->help : kOverview;
}

}  // namespace hexpoke::hxp
