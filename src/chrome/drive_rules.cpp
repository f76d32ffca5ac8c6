// The rules the bars share about drives and the active tab's folder.
#include <fmt/format.h>

#include <algorithm>

#include "chrome/bars.h"
#include "core/deepest_holder.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "pane/location.h"

namespace bl {

const DriveInfo* drive_holding(std::string_view folder, std::span<const DriveInfo> drives) {
  // The explicit return type makes the lambda give a view of the root rather than a copy for each
  // drive compared.
  return deepest_holder(folder, drives, [](const DriveInfo& drive) -> std::string_view { return drive.root; });
}

std::string drive_space_label(const DriveInfo& drive) {
  return fmt::format(fmt::runtime(tr("{} free of {}", "{} libres sur {}")), format_size(drive.free),
                     format_size(drive.total));
}

std::string drive_row_label(const DriveInfo& drive) {
  // Trailing slashes are cut, but a lone "/" stays: "/mnt/usb/" becomes "/mnt/usb".
  std::string root = drive.root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return display_text(drive.label) + "  " + display_text(root);
}

double drive_used_fraction(const DriveInfo& drive) {
  // A drive that reports no size counts as unused, which avoids a division by zero.
  if (drive.total == 0) return 0;
  // With 25 free of 100 this gives 0.75. If free exceeds total, the negative result is clamped to
  // 0.
  return std::clamp(1.0 - static_cast<double>(drive.free) / static_cast<double>(drive.total), 0.0, 1.0);
}

Rgba usage_bar_colour(double used_fraction, const ThemeColors& colors) {
  return used_fraction > 0.85 ? colors.danger : colors.accent;
}

}  // namespace bl
