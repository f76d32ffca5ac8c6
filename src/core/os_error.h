// Owns: the text of a system error code, as every listing and file failure shows it.
#pragma once
#include <string>

// "No such file or directory (os error 2)".
std::string os_error_text(int code);
