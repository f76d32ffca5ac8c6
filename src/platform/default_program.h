// Owns: handing a file or web address to the desktop's default program; does not: wait for that
// program or learn whether it could open the target.
#pragma once
#include <string>

#include "core/result.h"

// Runs `xdg-open target` without a shell, its input from /dev/null; the child is reaped on a
// detached thread. Fails only when the program cannot be started.
Status open_with_default_program(const std::string& target);
