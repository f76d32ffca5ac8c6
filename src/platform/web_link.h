// Owns: handing a web address to the desktop's browser; does not: wait for it or learn whether
// it could open the address.
#pragma once
#include <string>

#include "core/result.h"

// Runs `xdg-open address` without a shell, the address passed as it is (a URL, not a path to make
// absolute), input from /dev/null; the child is reaped on a detached thread. Fails only when
// xdg-open cannot be started.
Status open_web_link(const std::string& address);
