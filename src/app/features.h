// Owns: the features beside the panes (the tool windows, the editor, the quick preview, the
// palette, the video jobs): their states, grouped in one record the App holds (`Features`, which
// the build collects from the files of app/features/ into app/feature_states.h), each behind its
// own header (app/features/<name>.h, which also holds its steps and its row); and the table of
// their frame functions, with a row for the dialog (whose state stays in the App), which the
// frame steps and the key routing loop over.
// Does not: draw or carry out anything itself (each feature's own files do).
#pragma once
#include <compare>
#include <span>
#include <string_view>

#include "app/feature_states.h"

namespace bl {

struct App;

// Where a feature's windows stand among the others': a lower layer is polled and drawn first,
// the topmost window stands highest. Every row names its own (there is no default), so a new
// feature never takes a place by chance.
struct FeatureLayer {
  explicit constexpr FeatureLayer(int value) : value(value) {}
  int value;
  auto operator<=>(const FeatureLayer&) const = default;
};

// One feature's part in the frame; each function is absent where the feature has no such part.
struct FeatureRow {
  std::string_view name;
  FeatureLayer layer;
  void (*poll)(App& app) = nullptr;             // the frame logic takes its workers' results
  void (*draw)(App& app) = nullptr;             // its windows, then what they asked for
  bool (*owns_keys)(const App& app) = nullptr;  // it holds the keyboard this frame
  // Its window stands open and the palette may not open over it.
  bool (*holds_palette_back)(const App& app) = nullptr;
  // What it does with the keys it holds; none: they only stay away from the panes.
  void (*keys)(App& app) = nullptr;
};

// The features in the order their windows are drawn (by layer), the topmost last. Their polls
// run in the same order.
std::span<const FeatureRow> feature_table();
// Whether some feature's open window keeps the palette from opening over it.
bool palette_held_back(const App& app);

}  // namespace bl
