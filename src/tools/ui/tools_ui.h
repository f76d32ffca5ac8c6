// Owns: the windows of the tools: they draw from the tool's state and fill a request record.
// Does not: carry out a request (the application does) or hold any state of its own.
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chrome/chrome.h"
#include "tools/disk_usage.h"
#include "tools/batch_rename.h"
#include "tools/search.h"
#include "tools/compare.h"

namespace bl {

// The batch rename dialog's body. Any control that changes computes the plan again on a worker;
// Apply sends the plan it shows, enabled only once that plan is of the options shown and holds
// no conflict.
void batch_rename_window(DialogOutcome& out, BatchRenameForm& form);

// The search window ("###Rechercher", 580 x 480 points at first) and its body. A double click on
// a name-only hit asks to reveal it; on a content hit, to open it at its line, while
// `can_open_at_line` (the editor exists), else nothing.
void search_window(SearchState& state, SearchRequests& out, bool can_open_at_line);

// The compare and sync window ("###Comparer / Synchroniser", 780 x 560 points at first): the
// header, both roots, then the parts below in this order. The window edits the state's
// criterion, the visibility of identical rows and the entries' actions; everything else is a
// request.
void compare_window(CompareState& state, CompareRequests& out);
// "Compare again", "Show identical", and the progress of a sync or of a scan (with its Cancel).
void compare_options_row(CompareState& state, CompareRequests& out);
// The criterion chips, then the hashing progress (with its Cancel) or the count of the
// `hashed` entries' fingerprints.
void compare_criterion_row(CompareState& state, CompareRequests& out, std::size_t hashed);
// The six-column grid "compare_grid" of the tally's rows shown, above the footer; an action
// chosen in it is counted in the tally.
void compare_table(CompareState& state, CompareTally& tally);
// One row's Action cell: "Nothing", and the directions that have a file to copy.
void sync_action_choices(CompareEntry& entry);
// Apply, "Write a .sha256" under the SHA-256 criterion, and the status line at the left.
void compare_footer(const CompareState& state, CompareRequests& out, const CompareTally& tally);

// The disk usage window ("disk_usage_window"), fixed at the centre of the main viewport, 900 x
// 620 points at first and at least 480 x 340, each cut to the main window; its body below.
void disk_usage_window(const DiskUsageState& state, DiskUsageRequests& out);
// The header (its close button asks to close), the progress with Cancel or the totals with
// Rescan, the breadcrumb, then the list and the treemap of the folder at `nav`. Clicks only ask
// for another `nav`; the one drawn last wins (treemap over list over breadcrumb).
void disk_usage_contents(const std::string& title, DiskUsageRequests& out, const DiskUsageState& state);
// "Disk usage - {root}".
std::string disk_usage_title(const std::string& root);
// The colour of an item by its name's lower-cased extension (FNV-1a hash to a hue); none
// without an extension.
std::optional<Rgba> extension_colour(std::string_view name);
// The list panel's width in points for the width available, in points.
float usage_list_width(float available);
// Name, size and share of the folder shown, and the full path (as shown), on three lines.
std::string treemap_tooltip(const DiskUsageNode& node, std::uint64_t current_size, std::string_view path);

}  // namespace bl
