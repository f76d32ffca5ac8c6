// Owns: the small drawing pieces the tool windows share (inside tools/ui only).
#pragma once
#include <string>

#include "core/text.h"
#include "view/view.h"

namespace bl {

// The text in the language of the moment with a stable "###id".
std::string with_id(Text text, const char* id);

}  // namespace bl
