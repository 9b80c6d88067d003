// How paths cross between the program and the system. Paths cross in the
// program's own form. On POSIX that has the backslash as separator: '/'
// becomes '\' in what the system hands to the program and '\' becomes '/'
// in what the program hands to it. On Windows it is the native form, where
// '\' and '/' both separate. The rules for reading and joining them are in
// paths.h.
#ifndef HEXPOKE_PLATFORM_NATIVE_PATHS_H_
#define HEXPOKE_PLATFORM_NATIVE_PATHS_H_

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/paths.h"

namespace hexpoke::platform {

// A path as the user or the platform gave it, turned into program form.
std::string program_path(std::string_view native);

// A program-form path as the platform writes it, for messages to the user.
std::string native_path(std::string_view path);

// This platform's rules for program-form paths.
const PathRules& path_rules();

// The full path of what a program-form path names, with every link followed
// and no "." or ".." step left, as the platform writes paths (POSIX: '/';
// Windows: the ANSI code page, '\'): for telling whether one path lies
// within another (PathRules::lies_within) and for messages.
Result<std::string> resolved_path(std::string_view path);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_NATIVE_PATHS_H_
