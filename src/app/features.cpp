/*
 * Gathers the feature files' rows and the dialog's own into one list sorted by layer, built on the
 * first call and shared by later ones. The palette check asks those same rows, skipping a row
 * without that function.
 */
#include "app/features.h"

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/copy_paste.h"
#include "app/dialog_disk_reads.h"
#include "app/dialog_step.h"
#include "app/file_ops.h"

namespace bl {

namespace {

FeatureRow dialog_feature() {
  return {.name = "dialog",
          .layer = FeatureLayer{20},
          .poll = ask_dialog_disk_reads,
          .draw = [](App& app) { dialog_window(app, apply_file_op); },
          .owns_keys = [](const App& app) { return app.dialog.has_value(); }};
}

}  // namespace

std::span<const FeatureRow> feature_table() {
  // The returned span points into this vector, so it must outlive the call.
  static const std::vector<FeatureRow> rows = [] {
    std::vector<FeatureRow> all = feature_file_rows();
    all.push_back(dialog_feature());
    std::ranges::stable_sort(all, {}, &FeatureRow::layer);  // a tie keeps the files' order
    return all;
  }();
  return rows;
}

bool palette_held_back(const App& app) {
  return std::ranges::any_of(feature_table(), [&](const FeatureRow& row) {
    return row.holds_palette_back && row.holds_palette_back(app);
  });
}

}  // namespace bl
