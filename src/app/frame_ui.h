// Owns: the per-frame UI step: the panels, both panes and the features' windows, and carrying
// out what they report.
// Does not: take the workers' results (frame_logic does).
#pragma once
#include "app/app.h"

namespace bl {

// Draws every panel and window and applies their requests; once per frame.
void frame_ui(App& app);

}  // namespace bl
