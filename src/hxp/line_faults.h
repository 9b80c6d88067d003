// What is wrong with a line of a script, in words: the text of a diagnostic
// without its place.
#ifndef HEXPOKE_HXP_LINE_FAULTS_H_
#define HEXPOKE_HXP_LINE_FAULTS_H_

#include <string>

#include "report/reporter.h"

namespace hexpoke::hxp {

struct Lookup;

// lookup: what the line's target path turned out to be, when it was looked
// up, so that a file that cannot be opened is told with the reason.
std::string describe(const Finding& finding, const Lookup* lookup = nullptr);

}  // namespace hexpoke::hxp

#endif  // HEXPOKE_HXP_LINE_FAULTS_H_
