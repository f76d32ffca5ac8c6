// Owns: what a worker's catch-all reports, so that every worker body tells a throw the same way:
// the exception's own text, or one text in both languages for a throw that carries none.
#pragma once
#include <string>

#include "core/text.h"

namespace bl {

inline constexpr Text UNEXPECTED_FAILURE{"unexpected failure", "echec inattendu"};

// Called only inside a `catch (...)`: the text of the exception being handled. `in_language`
// picks the language of UNEXPECTED_FAILURE (a library with a language byte of its own hands its own).
std::string thrown_text(const char* (*in_language)(Text) = tr);

}  // namespace bl
