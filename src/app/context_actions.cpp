// The item context menu's actions on the entry it was opened on.
#include "app/context_actions.h"

#include <fmt/format.h>
#include <algorithm>

#include "app/archive_actions.h"
#include "app/features/editor.h"
#include "app/features/video.h"
#include "core/paths.h"

namespace bl {

namespace {

// Files and folders alike; a path the configuration file cannot hold is not added.
void toggle_favorite(App& app, const std::string& path) {
  std::vector<std::string>& favorites = app.config.favorites;
  if (const auto found = favorite_index(favorites, path)) {
    favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(*found));
  } else {
    if (!storable_text(path)) return;
    favorites.push_back(path);
  }
  save_config(app.config, app.context.store);
}

}  // namespace

std::optional<OpenRequest> run_context_action(App& app, Side side, const ContextChoice& choice) {
  const TabState& tab = active_tab(pane(app, side));
  // The entry the menu was opened on, wherever the listing has put it since.
  const auto found = choice.path.empty() ? tab.entries.begin() + static_cast<std::ptrdiff_t>(std::min(choice.row, tab.entries.size()))
                                         : std::find_if(tab.entries.begin(), tab.entries.end(),
                                                        [&](const PaneEntry& e) { return entry_path(e) == choice.path; });
  if (found == tab.entries.end()) {
    if (!choice.path.empty())
      set_status_message(app, fmt::format(fmt::runtime(tr("\"{}\" is no longer in this folder.",
                                                           "\"{}\" n'est plus dans ce dossier.")),
                                          display_text(file_name(choice.path))));
    return std::nullopt;
  }
  const PaneEntry& entry = *found;
  switch (choice.action) {
    case ContextAction::Open: return OpenRequest{entry_path(entry), entry.is_dir};
    case ContextAction::Rename: {
      std::string name = has_parent(entry_path(entry)) ? display_text(file_name(entry_path(entry))) : std::string();
      app.dialog = Dialog{Dialog::Rename{entry_path(entry), std::move(name), side}};
      break;
    }
    // Only the entry the menu was opened on, whatever else is selected.
    case ContextAction::Delete: app.dialog = delete_confirm_for(tab, {entry_path(entry)}, side, false); break;
    case ContextAction::Properties: app.dialog = properties_for(tab, entry_path(entry)); break;
    case ContextAction::ToggleFavorite: toggle_favorite(app, entry_path(entry)); break;
    case ContextAction::ExtractHere: bl::extract_here(app, entry_path(entry)); break;
    case ContextAction::ExtractTo: choose_extract_destination(app, entry_path(entry)); break;
    case ContextAction::CompressVideo: compress_video(app, entry_path(entry)); break;
    case ContextAction::Edit: edit_item(app, side, entry_path(entry)); break;
  }
  return std::nullopt;
}

}  // namespace bl
