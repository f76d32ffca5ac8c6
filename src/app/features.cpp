#include "app/features.h"

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/copy_paste.h"
#include "app/dialog_disk_reads.h"
#include "app/dialog_step.h"
#include "app/features/compare.h"
#include "app/features/connection.h"
#include "app/features/disk_usage.h"
#include "app/features/editor.h"
#include "app/features/palette.h"
#include "app/features/preview.h"
#include "app/features/search.h"
#include "app/features/video.h"
#include "app/file_ops.h"

namespace bl {

Features::Features()
    : video(std::make_unique<VideoJobs>()),
      preview(std::make_unique<PreviewWindow>()),
      editor(std::make_unique<TextEditor>()),
      connection(std::make_unique<ConnectionWindow>()),
      search(std::make_unique<SearchWindow>()),
      compare(std::make_unique<CompareWindow>()),
      disk_usage(std::make_unique<DiskUsageWindow>()),
      palette(std::make_unique<PaletteWindow>()) {}
Features::~Features() = default;
Features::Features(Features&&) noexcept = default;
Features& Features::operator=(Features&&) noexcept = default;

namespace {

FeatureRow dialog_feature() {
  return {.name = "dialog",
          .poll = ask_dialog_disk_reads,
          .draw = [](App& app) { dialog_window(app, apply_file_op); },
          .owns_keys = [](const App& app) { return app.dialog.has_value(); }};
}

}  // namespace

std::span<const FeatureRow> feature_table() {
  static const std::array rows{video_feature(),   dialog_feature(),  preview_feature(),    editor_feature(),
                               connection_feature(), search_feature(), compare_feature(), disk_usage_feature(),
                               palette_feature()};
  return rows;
}

bool palette_held_back(const App& app) {
  return std::ranges::any_of(feature_table(), [&](const FeatureRow& row) {
    return row.holds_palette_back && row.holds_palette_back(app);
  });
}

}  // namespace bl
