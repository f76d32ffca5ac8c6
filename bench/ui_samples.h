// What the frame benches show, headless or drawn: documents for the editor and listings of many
// rows for the panes.
#pragma once
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/disk_tasks.h"
#include "app/features/editor.h"
#include "core/format.h"

namespace bl {

enum class Shape { Lines, OneLine };

// Lines of 64 characters, or words of 8 characters with no line break at all.
inline std::string sample(std::size_t bytes, Shape shape) {
  std::string text;
  text.reserve(bytes + 64);
  while (text.size() < bytes) {
    const char c = static_cast<char>('a' + text.size() / 64 % 26);
    text += shape == Shape::Lines ? std::string(63, c) + "\n" : std::string(7, c) + " ";
  }
  text.resize(bytes);
  return text;
}

// Where the cursor is when the typing starts.
enum class Cursor { Start, End };

// The editor open on the sample, the text area focused with the cursor at the start, as after
// opening, or moved to the end.
inline bool open_sample(App& app, const std::filesystem::path& folder, std::size_t bytes, Shape shape, Cursor cursor) {
  const std::string text = sample(bytes, shape);
  const std::filesystem::path file = folder / ("doc_" + std::to_string(bytes) + ".txt");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  app.features.editor->state.reset();
  open_editor(app, EditOrigin{}, file.string(), file.filename().string(), folder.string(), std::nullopt);
  // The text is read on a worker and taken in by the frame logic's look at the disk tasks.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.features.editor->loading && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    disk_tasks_step(app);
  }
  if (!app.features.editor->state || app.features.editor->state->content != EditorContent::Loaded) return false;
  if (cursor == Cursor::End) app.features.editor->state->area.selection = {text.size(), text.size()};
  return true;
}

// A listing of `count` files in `folder` with names of 30 to 60 bytes, as a local folder gives
// it (".." first).
inline std::vector<PaneEntry> rows(std::size_t count, const std::string& folder = "/bench") {
  static const std::string extensions[] = {"jpg", "pdf", "mp3", "csv", "txt"};
  static const std::string words[] = {"holiday_photos", "quarterly_report", "meeting-notes", "invoice", "draft"};
  std::vector<PaneEntry> out;
  out.reserve(count + 1);
  PaneEntry parent;
  parent.name.assign(2, '.');  // "..", said so to spare GCC 12 a false -Wrestrict
  parent.folder = std::make_shared<const std::string>(folder);
  parent.is_dir = parent.is_parent = true;
  out.push_back(parent);
  for (std::size_t i = 0; i < count; ++i) {
    PaneEntry e;
    e.extension = extensions[i % 5];
    const std::string padding(i % 31, 'x');
    e.name = words[i % 5] + "_" + std::to_string(100000 + i) + "_" + padding + "." + e.extension;
    e.folder = parent.folder;
    e.size = i * 977;
    e.modified = filetime_from_unix(1700000000 + static_cast<std::int64_t>(i), 0);
    out.push_back(std::move(e));
  }
  return out;
}

// Both panes on `count` rows said to be in `folder`, the cursor mid-list, then `set` applied to
// each tab.
inline void show_rows(App& app, std::size_t count, const std::function<void(TabState&)>& set,
                      const std::string& folder = "/bench") {
  for (Side side : {Side::Left, Side::Right}) {
    TabState& tab = active_tab_mut(pane(app, side));
    tab = TabState{};
    tab.path = folder;
    tab.entries = rows(count, folder);
    rows_changed(tab);
    tab.totals = listing_totals(tab.entries);
    tab.cursor = count / 2;  // mid-list: the table scrolls there once
    tab.scroll_to_cursor = true;
    set(tab);
  }
}

}  // namespace bl
