// The program's start-up, shared by the executable and the screenshot runner.
#pragma once
#include <string>
#include <vector>

#include "shell/shell.h"

namespace bl {

// Reads the configuration, sets the language bytes, picks the start path, opens the window
// and runs it. Returns the exit status; a framework failure prints "Error: ..." and gives 1.
int run_program(const std::vector<std::string>& args, const RunLimits& limits = {});

}  // namespace bl
