/*
 * Turns one frame's clicks and menu choice into selection and cursor changes on a tab, and returns
 * what is left for the caller to do. apply_item_events checks each index against the entries
 * first, because click and select_only use theirs unchecked.
 */
#include "chrome/item_events.h"

#include <algorithm>

namespace bl {

namespace {

void select_only(TabState& tab, std::size_t i) {
  tab.selection.clear();
  tab.selection.insert(tab.entries, i);
}

void click(TabState& tab, std::size_t i, ItemModifiers modifiers) {
  const PaneEntry& entry = tab.entries[i];
  if (!entry.is_parent) {
    if (modifiers.ctrl) {
      // Ctrl toggles: when erase removes nothing, the entry was not selected and is added.
      if (!tab.selection.erase(tab.entries, i)) tab.selection.insert(tab.entries, i);
    } else if (modifiers.shift) {
      // The range runs over all entries, filtered out or not; a cursor past the end stops at the last.
      const std::size_t from = std::min({tab.cursor, i, tab.entries.size() - 1});
      // With the cursor at 7 and a click on 2 among 10 entries, rows 2 to 7 are added to the
      // selection.
      const std::size_t to = std::min(std::max(tab.cursor, i), tab.entries.size() - 1);
      for (std::size_t k = from; k <= to; ++k)
        tab.selection.insert(tab.entries, k);
    } else {
      select_only(tab, i);
    }
  }
  // The cursor moves after a shift click too, so the next range starts from this entry.
  tab.cursor = i;
}

}  // namespace

ItemOutcome apply_item_events(TabState& tab, const ItemEvents& events, ItemModifiers modifiers) {
  ItemOutcome out;
  const auto listed = [&](const std::optional<std::size_t>& i) { return i && *i < tab.entries.size(); };
  if (events.secondary_clicked) {
    out.activate = true;
    const std::size_t i = *events.secondary_clicked;
    // A secondary click inside the selection leaves it whole; one outside replaces it.
    if (listed(i) && !tab.entries[i].is_parent && !tab.selection.contains(tab.entries, i)) {
      select_only(tab, i);
      tab.cursor = i;
    }
  }
  if (events.clicked) {
    out.activate = true;
    if (listed(events.clicked)) click(tab, *events.clicked, modifiers);
  }
  if (events.double_clicked) {
    out.activate = true;
    if (listed(events.double_clicked)) {
      const PaneEntry& entry = tab.entries[*events.double_clicked];
      out.open = OpenRequest{entry_path(entry), entry.is_dir};
    }
  }
  if (events.menu_choice && listed(events.menu_choice->row)) {
    out.activate = true;
    out.action = events.menu_choice;
  }
  return out;
}

}  // namespace bl
