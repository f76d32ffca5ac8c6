// Owns: the rules by which one frame's item clicks, double clicks and menu choices change the
// active tab's selection and cursor, and what they leave the caller to do.
// Does not: draw the item menu, open entries or run menu actions.
#pragma once
#include <optional>
#include <string>

#include "pane/pane.h"
#include "view/pane_view.h"

namespace bl {

struct OpenRequest {
  std::string path;
  bool is_dir = false;
  bool operator==(const OpenRequest&) const = default;
};

struct ItemOutcome {
  bool activate = false;                 // the pane becomes the active side
  std::optional<OpenRequest> open = std::nullopt;       // a double click on an entry
  std::optional<ContextChoice> action = std::nullopt;   // a menu choice on an entry, for its action to run
};

// Applies the secondary click, the click, the double click and the menu choice, in that order.
// An index at or beyond the entries changes nothing, though a click still makes the pane active.
ItemOutcome apply_item_events(TabState& tab, const ItemEvents& events, ItemModifiers modifiers);

}  // namespace bl
