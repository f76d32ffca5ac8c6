#include "tools/ui/tool_parts.h"

#include <imgui.h>

namespace bl {

std::string with_id(Text text, const char* id) { return std::string(tr(text)) + "###" + id; }

}  // namespace bl
