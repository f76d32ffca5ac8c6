/*
 * Formats through fmt::runtime because the language, hence the format string, is picked at run
 * time.
 */
#include "core/text.h"

#include <fmt/format.h>

namespace bl {

std::string tr_filled(Text text, std::string_view value) { return fmt::format(fmt::runtime(tr(text)), value); }

}  // namespace bl
