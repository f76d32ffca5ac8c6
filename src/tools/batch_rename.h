// Owns: the batch rename form, its plan of new names and the check of that plan on the disk.
// Does not: draw (tools/ui), rename on disk (the application's apply_file_op does) or link ImGui.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"

namespace bl {

enum class NameCase : std::uint8_t { Unchanged = 0, Upper = 1, Lower = 2, Title = 3 };
enum class NumberPosition : std::uint8_t { BeforeName = 0, AfterName = 1 };

struct RenamePlanItem {
  std::string path;      // as in the form's paths
  std::string new_name;  // a file name, without folder
  bool conflict = false;
  bool operator==(const RenamePlanItem&) const = default;
};

// What the disk said of the plan of `generation`: which new names are taken, and the folder
// flags with links followed.
struct TakenNames {
  std::uint64_t generation = 0;
  std::vector<bool> taken;    // per plan item
  std::vector<bool> folders;  // per path
};

// The whole state of one batch rename; the payload of the batch rename dialog.
struct BatchRenameForm {
  std::vector<std::string> paths;  // the items, in listing order
  std::vector<bool> folders;       // per path, from the listing's rows: a folder keeps its whole name
  std::vector<bool> links;         // per path: a link, which is a folder when its target is one
  std::string find;                // text, or a pattern when use_regex
  std::string replace;             // in pattern mode "$1", "${name}" and "$$" are expanded
  std::string prefix;
  std::string suffix;
  std::vector<RenamePlanItem> plan;  // one item per path; recomputed whole
  std::int64_t start = 1;
  std::int64_t step = 1;
  std::size_t digits = 2;  // minimum width of the number, sign included; 1 to 8
  Side side = Side::Left;  // the pane refreshed after applying
  bool use_regex = false;
  bool case_sensitive = false;
  bool numbering = false;
  NumberPosition number_position = NumberPosition::AfterName;
  NameCase name_case = NameCase::Unchanged;
  // The plan's names are checked against the disk on a worker; Apply waits for the answer.
  std::uint64_t generation = 0;  // of the plan, one more at each computation
  bool disk_checked = false;     // the answer for this plan has been marked
  bool disk_check_running = false;  // the plan is being checked on a worker
};

inline constexpr std::size_t MIN_DIGITS = 1;
inline constexpr std::size_t MAX_DIGITS = 8;
std::size_t clamp_digits(std::int64_t digits);

// Replaces `plan` with one new name per path and marks conflicts: new names met more than once
// and names that are not one plain component of at most 255 bytes. Never reads the disk: the
// names already taken there are marked by the disk check.
void compute_batch_names(BatchRenameForm& form);
// What the disk says of the form's current plan (a dangling link takes its name too). Reads
// the disk: the disk check runs it on a worker.
TakenNames check_on_disk(const BatchRenameForm& form);
// Takes the answer for the current plan: marks the taken items, or, when a link turned out to
// be a folder, computes the plan again (the caller checks it again then). True when it is final.
bool mark_taken_names(BatchRenameForm& form, const TakenNames& answer);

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
