// Owns: layout helpers shared by the dialog bodies of this folder (private); does not: draw
// any dialog by itself.
#pragma once
#include <string>
#include <string_view>

#include "core/text.h"
#include "view/draw.h"

namespace bl {

// An empty item `points` high (ImGui's item spacing still follows it).
void vertical_space(float points);
// `before` points, the standard separator, `after` points.
void spaced_separator(float before, float after);
// A label in the muted text colour of the style.
void weak_label(std::string_view text);

}  // namespace bl
