// Owns: the command palette seen from the application: its state (the query, the highlighted
// row, the recent folders checked while it is open), opening it, the palette step around its
// window, carrying out the chosen palette command, the recent folders' check and its row.
// Does not: build, filter or draw the rows (the chrome does).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/features.h"
#include "chrome/palette.h"

namespace bl {

// The palette's recent folders: which of the back histories' folders still exist is asked on
// a worker while the palette is open, so building its rows never reads the disk.
struct RecentFolders {
  std::vector<std::string> asked;  // the folders of the histories the last check was for, in order
  std::vector<std::string> found;  // the first eight of them that were folders
};

struct PaletteState {
  std::string query;
  std::size_t selected = 0;  // highlighted row
  RecentFolders recent;      // forgotten with the palette: checked again at the next opening
};

struct PaletteFeature {
  std::optional<PaletteState> state;
};

// Ctrl+K and the toolbar box: an empty query, the first row highlighted.
void open_palette(App& app);
// The last drawing step of the frame: Escape, rows, arrows, the window, then the chosen command.
void palette_step(App& app);
// Carries one command out, through the command registry; the palette is already closed.
void run_palette_command(App& app, const PaletteCommand& command);

// Up to 8 local folders from the tabs' back histories, newest first, none shown now, among
// those the last check found existing.
std::vector<std::string> recent_folders(const App& app);
// The frame logic's step: while the palette is open, the histories' folders are checked as disk
// work whenever they change.
void recent_folders_step(App& app);

// Its row in the feature table.
FeatureRow palette_feature();

}  // namespace bl
