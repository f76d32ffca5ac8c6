// Owns: the disk usage window seen from the application: its state's owner, opening it on the
// active folder's disk, its window step, its frame-logic step and its row.
// Does not: scan or draw (tools/ and tools/ui do).
#pragma once
#include <optional>
#include <string>

#include "app/features.h"
#include "tools/disk_usage.h"

namespace bl {

struct DiskUsageFeature {
  std::optional<DiskUsageState> state;
};

// Ctrl+Shift+D: the disk usage window on the disk holding the active local folder (the mount
// point that holds it); a remote or archive tab does nothing.
void open_disk_usage(App& app);
// The disk usage window on `root`, replacing an earlier one; its scan starts on a worker.
void start_disk_usage_scan(App& app, const std::string& root);
// The frame UI's disk usage step: the window, then what it asked for.
void disk_usage_window_step(App& app);
// The frame logic's disk usage step.
void poll_disk_usage_step(App& app);
// Its row in the feature table.
FeatureRow disk_usage_feature();

}  // namespace bl
