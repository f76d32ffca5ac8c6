// Owns: dragging a local pane's entries out of the window, and what the end of the drag changes
// (the pane's own folder under the final pointer position, a move made by the receiver).
// Does not: speak the window system's drag protocol (the framework's drag_files does).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "view/pane_view.h"

namespace bl {

// The first target whose rectangle holds (x, y), edges included, and which is none of the
// dragged items (paths compared by components).
std::optional<std::string> drop_target_at(float x, float y, const std::vector<DropTarget>& targets,
                                          const std::vector<std::string>& items);

// Called when a drag started on entry `index` of the active tab of `side`; returns once the
// drag has ended. Remote and archive tabs, "..", and an index out of range do nothing.
void drag_out(App& app, Side side, std::size_t index, const std::vector<DropTarget>& targets);

}  // namespace bl
