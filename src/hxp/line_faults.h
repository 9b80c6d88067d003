// What is wrong with a line of a script, in words: the text of a diagnostic
// without its place.
#ifndef HEXPOKE_HXP_LINE_FAULTS_H_
#define HEXPOKE_HXP_LINE_FAULTS_H_

#include <string>

#include "platform/names.h"
#include "report/reporter.h"

namespace hexpoke::hxp {

struct Lookup;

// lookup: what the line's target path turned out to be, when it was looked
// up, so that a file that cannot be opened is told with the reason.
// encoding: that of the script's names, in which the target path is read.
std::string describe(const Finding& finding, const Lookup* lookup = nullptr,
                     platform::NameEncoding encoding = platform::NameEncoding::ansi);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_LINE_FAULTS_H_
