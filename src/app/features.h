// Owns: the features beside the panes (the tool windows, the editor, the quick preview, the
// palette, the video jobs): their states, grouped in one record the App holds, each behind its
// own header (app/features/<name>.h, which also holds its steps and its row); and the table of
// their frame functions, with a row for the dialog (whose state stays in the App), which the
// frame steps and the key routing loop over.
// Does not: draw or carry out anything itself (each feature's own files do).
#pragma once
#include <memory>
#include <span>
#include <string_view>

namespace bl {

struct App;

// Each defined in its feature's header, so that a change to one feature's tool rebuilds only
// the files that use that feature.
struct VideoJobs;
struct PreviewWindow;
struct TextEditor;
struct ConnectionWindow;
struct SearchWindow;
struct CompareWindow;
struct DiskUsageWindow;
struct PaletteWindow;

// Each feature's state, every record always there; a feature whose record holds no state is
// closed.
struct Features {
  Features();
  ~Features();
  Features(Features&&) noexcept;
  Features& operator=(Features&&) noexcept;

  std::unique_ptr<VideoJobs> video;
  std::unique_ptr<PreviewWindow> preview;
  std::unique_ptr<TextEditor> editor;
  std::unique_ptr<ConnectionWindow> connection;
  std::unique_ptr<SearchWindow> search;
  std::unique_ptr<CompareWindow> compare;
  std::unique_ptr<DiskUsageWindow> disk_usage;
  std::unique_ptr<PaletteWindow> palette;
};

// One feature's part in the frame; each function is absent where the feature has no such part.
struct FeatureRow {
  std::string_view name;
  void (*poll)(App& app) = nullptr;             // the frame logic takes its workers' results
  void (*draw)(App& app) = nullptr;             // its windows, then what they asked for
  bool (*owns_keys)(const App& app) = nullptr;  // it holds the keyboard this frame
  // Its window stands open and the palette may not open over it.
  bool (*holds_palette_back)(const App& app) = nullptr;
  // What it does with the keys it holds; none: they only stay away from the panes.
  void (*keys)(App& app) = nullptr;
};

// The features in the order their windows are drawn, the topmost last. Their polls run in the
// same order.
std::span<const FeatureRow> feature_table();
// Whether some feature's open window keeps the palette from opening over it.
bool palette_held_back(const App& app);

}  // namespace bl
