// Owns: the batch rename form, its plan of new names and the check of that plan on the disk.
// Does not: draw (tools/ui), rename on disk (the application's apply_file_op does) or link ImGui.
#pragma once
#include <atomic>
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

// The items of one batch rename as the listing gave them, shared with the workers that plan
// them: a selection of 100,000 items is never copied for a computation.
struct RenameItems {
  std::vector<std::string> paths;  // in listing order
  std::vector<bool> folders;       // per path, from the rows: a folder keeps its whole name
  std::vector<bool> links;         // per path: a link, which is a folder when its target is one
};

// What the user chose; the plan is a function of these and the items.
struct RenameOptions {
  std::string find;     // text, or a pattern when use_regex
  std::string replace;  // in pattern mode "$1", "${name}" and "$$" are expanded
  std::string prefix;
  std::string suffix;
  std::int64_t start = 1;
  std::int64_t step = 1;
  std::size_t digits = 2;  // minimum width of the number, sign included; 1 to 8
  bool use_regex = false;
  bool case_sensitive = false;
  bool numbering = false;
  NumberPosition number_position = NumberPosition::AfterName;
  NameCase name_case = NameCase::Unchanged;
  bool operator==(const RenameOptions&) const = default;
};

// The whole state of one batch rename; the payload of the batch rename dialog. The plan is
// computed on a worker: the fields edit `options`, and a plan counts only while it was made
// for the options shown.
struct BatchRenameForm {
  std::shared_ptr<const RenameItems> items = std::make_shared<const RenameItems>();
  RenameOptions options;
  std::vector<RenamePlanItem> plan;       // one item per path, made for `planned`
  std::optional<RenameOptions> planned;   // none until the first plan is in
  bool conflict = false;                  // some item of the plan is in conflict
  Side side = Side::Left;                 // the pane refreshed after applying
  std::optional<RenameOptions> asked;     // the options of the computation last started
  std::shared_ptr<std::atomic<bool>> stop;  // raised when that computation is no longer wanted
};

inline constexpr std::size_t MIN_DIGITS = 1;
inline constexpr std::size_t MAX_DIGITS = 8;
std::size_t clamp_digits(std::int64_t digits);

// A form on these items with the default options and no plan yet.
BatchRenameForm new_batch_rename(RenameItems items, Side side);

// One new name per path, with conflicts marked: new names met more than once, names that are
// not one plain component of at most 255 bytes, and names already taken on the disk (a
// dangling link takes its name too); a link to a folder keeps its whole name. Reads the disk,
// so a worker runs it; none once `stop` is raised.
std::optional<std::vector<RenamePlanItem>> plan_batch_rename(const RenameItems& items, const RenameOptions& options,
                                                             const std::atomic<bool>& stop);
// The plan computed for `options` becomes the form's.
void install_plan(BatchRenameForm& form, const RenameOptions& options, std::vector<RenamePlanItem> plan);
// The plan shown was made for the options shown: Apply may use it.
bool plan_is_current(const BatchRenameForm& form);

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
