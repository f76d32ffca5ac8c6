// Owns: finding programs (on PATH, or a helper beside this executable), starting one the user
// goes on using, and opening a file or a web address with the user's default program (xdg-open).
// Does not: run a program to its end or read what it prints (process.h), or decide what is opened.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace bl {

// The first absolute entry of `path_variable` (a PATH value) that holds an executable regular
// file `name`. Relative and empty entries are skipped: the working folder never supplies it.
std::optional<std::string> find_program(std::string_view name, std::string_view path_variable);

// A helper program shipped with this one: `name` in `program_folder` (the folder of the running
// executable) first, then as find_program finds it.
std::optional<std::string> find_tool(std::string_view name, std::string_view program_folder,
                                     std::string_view path_variable);

// find_tool for this process: the running executable's folder, then this process's PATH.
std::optional<std::string> find_tool(std::string_view name);

// Starts `program` (an absolute path) with `args` after it, stdin from /dev/null, and returns
// without waiting; the child is reaped in the background. Fails only when it cannot start.
Status start_program(const std::string& program, const std::vector<std::string>& args);

// Called on the thread that waits for xdg-open, when it ended with a failure: what it printed
// on its error output, or its exit status when it printed nothing.
using OpenerFailed = std::function<void(std::string text)>;

// What hands a file to its default program (open_with_default_program; tests give fakes).
using Launcher = std::function<Status(const std::string& path, OpenerFailed failed)>;

// Hands `path`, made absolute, to xdg-open from this process's PATH. Fails at once when it
// cannot start; its later failure (no program for the file) goes to `failed` when given.
Status open_with_default_program(const std::string& path, OpenerFailed failed);

// Hands a web address to xdg-open as it is (a URL, not a path to make absolute).
Status open_web_link(const std::string& address, OpenerFailed failed);

}  // namespace bl
