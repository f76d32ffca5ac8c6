// Owns: the logic of the tools beside the panes: the batch rename form and its plan.
// Does not: draw (tools/ui), rename on disk (the application's apply_file_op does) or link ImGui.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bl {

// ---------------------------------------------------------------------------------------------
// Batch rename

enum class NameCase : std::uint8_t { Unchanged = 0, Upper = 1, Lower = 2, Title = 3 };
enum class NumberPosition : std::uint8_t { BeforeName = 0, AfterName = 1 };

struct RenamePlanItem {
  std::string path;      // as in the form's paths
  std::string new_name;  // a file name, without folder
  bool conflict = false;
  bool operator==(const RenamePlanItem&) const = default;
};

// The whole state of one batch rename; the payload of the batch rename dialog.
struct BatchRenameForm {
  std::vector<std::string> paths;  // the items, in listing order
  std::string find;                // text, or a pattern when use_regex
  std::string replace;             // in pattern mode "$1", "${name}" and "$$" are expanded
  std::string prefix;
  std::string suffix;
  std::vector<RenamePlanItem> plan;  // one item per path; recomputed whole
  std::int64_t start = 1;
  std::int64_t step = 1;
  std::size_t digits = 2;  // minimum width of the number, sign included; 1 to 8
  std::uint8_t side = 0;   // the pane refreshed after applying
  bool use_regex = false;
  bool case_sensitive = false;
  bool numbering = false;
  NumberPosition number_position = NumberPosition::AfterName;
  NameCase name_case = NameCase::Unchanged;
};

inline constexpr std::size_t MIN_DIGITS = 1;
inline constexpr std::size_t MAX_DIGITS = 8;
std::size_t clamp_digits(std::int64_t digits);

// Replaces `plan` with one new name per path and marks conflicts: new names met more than once,
// names that are not one plain component of at most 255 bytes, and names already taken on disk.
// Asks the file system (folder test, existence test); never fails.
void compute_batch_names(BatchRenameForm& form);

bool any_conflict(std::span<const RenamePlanItem> plan);

// An item changes when its path has no last component or its new name differs from that
// component as shown (a name that is not valid UTF-8 keeps its bytes while nothing changes it).
bool name_changes(const RenamePlanItem& item);

struct RenameCursor {
  std::span<const RenamePlanItem> items;
  std::size_t next = 0;
};
// The next item that changes as (path, new name), or nothing at the end of the plan.
std::optional<std::pair<std::string, std::string>> next_changed_rename(RenameCursor& cursor);
// Every pair next_changed_rename yields, in plan order.
std::vector<std::pair<std::string, std::string>> changed_renames(std::span<const RenamePlanItem> plan);

}  // namespace bl
