// Owns: starting other programs: finding a program on PATH, starting it without a shell, and
// opening a file or a web address with the user's default program (xdg-open).
// Does not: wait for a program, read what it prints, or decide what is opened.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace bl {

// The first absolute entry of `path_variable` (a PATH value) that holds an executable regular
// file `name`. Relative and empty entries are skipped: the working folder never supplies it.
std::optional<std::string> find_program(std::string_view name, std::string_view path_variable);

// Starts `program` (an absolute path) with `args` after it, stdin from /dev/null, and returns
// without waiting; the child is reaped in the background. Fails only when it cannot start.
Status start_program(const std::string& program, const std::vector<std::string>& args);

// Hands `path`, made absolute, to xdg-open from this process's PATH.
Status open_with_default_program(const std::string& path);

// Hands a web address to xdg-open as it is (a URL, not a path to make absolute).
Status open_web_link(const std::string& address);

}  // namespace bl
