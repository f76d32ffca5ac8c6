// The batch rename plan: one new name per item from the form, then the conflict marks.
#include <re2/re2.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <unordered_map>

#include "core/paths.h"
#include "core/unicode.h"
#include "platform/local_fs.h"
#include "tools/case_map.h"
#include "tools/batch_rename.h"

namespace bl {

namespace {

constexpr std::size_t MAX_NAME_BYTES = 255;

std::optional<std::string> last_component(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  return std::string(parts.back());
}

struct Split {
  std::string stem;
  std::optional<std::string> extension;
};

// Folders keep their whole name; anything else splits at its last dot, unless that dot starts
// the name or the name is "..".
Split split_name(bool folder, const std::string& name) {
  if (folder) return {name, std::nullopt};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool group_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

struct Pattern {
  std::unique_ptr<RE2> re;
  std::vector<re2::StringPiece> groups;  // the whole match, then each group

  // The text of a group by number or name; empty when it does not exist or took no part.
  std::string_view group(std::string_view ref) const {
    std::size_t index = 0;
    const bool number = !ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
      if (ref.size() > 9) return {};
      index = std::stoul(std::string(ref));
    } else {
      const auto& names = re->NamedCapturingGroups();
      const auto found = names.find(std::string(ref));
      if (found == names.end()) return {};
      index = static_cast<std::size_t>(found->second);
    }
    if (index >= groups.size() || groups[index].data() == nullptr) return {};
    return {groups[index].data(), groups[index].size()};
  }

  // "$name" takes the longest run of letters, digits and underscores; "${name}" is explicit;
  // "$$" is one dollar; a dollar that starts no reference stays.
  void expand(std::string_view replacement, std::string& out) const {
    while (!replacement.empty()) {
      const std::size_t dollar = replacement.find('$');
      out += replacement.substr(0, dollar);
      if (dollar == std::string_view::npos) return;
      replacement.remove_prefix(dollar + 1);
      if (!replacement.empty() && replacement.front() == '$') {
        out += '$';
        replacement.remove_prefix(1);
        continue;
      }
      if (!replacement.empty() && replacement.front() == '{') {
        const std::size_t close = replacement.find('}');
        if (close != std::string_view::npos) {
          out += group(replacement.substr(1, close - 1));
          replacement.remove_prefix(close + 1);
          continue;
        }
      } else {
        std::size_t run = 0;
        while (run < replacement.size() && group_char(replacement[run])) ++run;
        if (run > 0) {
          out += group(replacement.substr(0, run));
          replacement.remove_prefix(run);
          continue;
        }
      }
      out += '$';
    }
  }

  // Every match, left to right without overlap; an empty match right after the previous match
  // is skipped.
  std::string replace_all(std::string_view text, std::string_view replacement) {
    const re2::StringPiece whole(text.data(), text.size());
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    std::optional<std::size_t> last_end;
    while (from <= text.size()) {
      if (!re->Match(whole, from, text.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) break;
      const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
      const std::size_t end = start + groups[0].size();
      if (start == end && last_end == end) {
        if (from >= text.size()) break;
        char32_t c = 0;
        from += decode_utf8(text.substr(from), c);
        continue;
      }
      out += text.substr(copied, start - copied);
      expand(replacement, out);
      copied = end;
      last_end = end;
      if (start == end) {
        if (end >= text.size()) break;
        char32_t c = 0;
        from = end + decode_utf8(text.substr(end), c);
      } else {
        from = end;
      }
    }
    out += text.substr(copied);
    return out;
  }
};

std::optional<Pattern> compile(const RenameOptions& form) {
  if (!form.use_regex || form.find.empty()) return std::nullopt;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(form.case_sensitive);
  auto re = std::make_unique<RE2>(form.find, options);
  if (!re->ok()) return std::nullopt;  // a pattern that does not compile is found as text
  const auto groups = static_cast<std::size_t>(re->NumberOfCapturingGroups()) + 1;
  return Pattern{std::move(re), std::vector<re2::StringPiece>(groups)};
}

std::string replace_text(std::string_view text, std::string_view find, std::string_view replacement) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(find); hit != std::string_view::npos; hit = text.find(find, at)) {
    out += text.substr(at, hit - at);
    out += replacement;
    at = hit + find.size();
  }
  out += text.substr(at);
  return out;
}

std::string find_and_replace(const RenameOptions& form, std::optional<Pattern>& pattern, const std::string& stem) {
  if (form.find.empty()) return stem;
  if (pattern) return pattern->replace_all(stem, form.replace);
  if (form.case_sensitive) return replace_text(stem, form.find, form.replace);
  return replace_ignoring_case(stem, form.find, form.replace);
}

std::string apply_case(NameCase name_case, const std::string& stem) {
  switch (name_case) {
    case NameCase::Upper: return convert_case(stem, TextCase::Upper);
    case NameCase::Lower: return convert_case(stem, TextCase::Lower);
    case NameCase::Title: return title_case(stem);
    case NameCase::Unchanged: break;
  }
  return stem;
}

std::string number_text(std::int64_t n, std::size_t digits) { return fmt::format("{:0{}}", n, clamp_digits(digits)); }

std::string new_name_for(const RenameOptions& form, std::optional<Pattern>& pattern, const std::string& path,
                         bool folder, std::size_t index) {
  const std::string name = display_text(last_component(path).value_or(""));
  Split split = split_name(folder, name);
  std::string stem = apply_case(form.name_case, find_and_replace(form, pattern, split.stem));
  std::string number;
  if (form.numbering) {
    const auto n = static_cast<std::int64_t>(static_cast<std::uint64_t>(form.start) +
                                             static_cast<std::uint64_t>(form.step) * static_cast<std::uint64_t>(index));
    number = number_text(n, form.digits);
  }
  const bool before = form.number_position == NumberPosition::BeforeName;
  std::string out = form.prefix + (before ? number : "") + stem + (before ? "" : number) + form.suffix;
  if (split.extension && !split.extension->empty()) out += "." + *split.extension;
  return out;
}

// What the item is called once the plan is applied: an unchanged item keeps its own bytes.
std::string landing_name(const RenamePlanItem& item) {
  return name_changes(item) ? item.new_name : last_component(item.path).value_or("");
}

bool valid_new_name(const std::string& name) { return is_plain_name(name) && name.size() <= MAX_NAME_BYTES; }

bool same_item(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Anything at the target counts, a dangling link too. A new name differing only in case finds
// the item itself where the folder ignores case (two such names cannot both be there, and a
// FUSE disk may number the two look-ups apart), or where both look-ups give the same item.
bool name_taken(const RenamePlanItem& item, bool folder_folds_case) {
  struct stat target {};
  if (::lstat(join_path(parent_path(item.path), item.new_name).c_str(), &target) != 0) return false;
  const std::string current = display_text(last_component(item.path).value_or(""));
  if (lower_text(current) != lower_text(item.new_name)) return true;
  if (folder_folds_case) return false;
  struct stat self {};
  return !(::lstat(item.path.c_str(), &self) == 0 && same_item(self, target));
}

// Whether the item's folder ignores letter case: its name with the case of its ASCII letters
// swapped is found there though the folder lists no entry of that name (a FUSE disk may number
// the two look-ups apart). None from a name without such a letter, which tells nothing.
std::optional<bool> folder_folds_case(const std::string& path) {
  const std::optional<std::string> name = last_component(path);
  if (!name) return std::nullopt;
  std::string swapped = *name;
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (swapped == *name) return std::nullopt;
  struct stat other {};
  if (::lstat(join_path(parent_path(path), swapped).c_str(), &other) != 0) return false;
  DIR* folder = ::opendir(parent_path(path).c_str());
  if (!folder) return false;
  bool listed = false;
  while (const dirent* entry = ::readdir(folder))
    if (swapped == entry->d_name) {
      listed = true;
      break;
    }
  ::closedir(folder);
  return !listed;
}

using FoldingFolders = std::unordered_map<std::string, bool>;  // by parent folder

// Whether each folder of the plan ignores letter case, asked of its first item that tells.
FoldingFolders folding_folders(const std::vector<RenamePlanItem>& plan) {
  std::unordered_map<std::string, std::optional<bool>> told;
  for (const RenamePlanItem& item : plan)
    if (std::optional<bool>& folds = told[parent_path(item.path)]; !folds) folds = folder_folds_case(item.path);
  FoldingFolders folding;
  for (const auto& [folder, folds] : told) folding[folder] = folds.value_or(false);
  return folding;
}

// Where the folder ignores letter case, names that differ only in case land on one entry: each
// item landing where another does is marked, as equal names are by the plan.
std::vector<bool> same_names_ignoring_case(const std::vector<RenamePlanItem>& plan, FoldingFolders& folding) {
  const auto key = [&](const RenamePlanItem& item) -> std::optional<std::string> {
    const std::string folder = parent_path(item.path);
    if (!folding[folder]) return std::nullopt;
    return join_path(folder, lower_text(display_text(landing_name(item))));
  };
  std::unordered_map<std::string, std::size_t> counts;
  for (const RenamePlanItem& item : plan)
    if (const auto k = key(item)) ++counts[*k];
  std::vector<bool> marks;
  marks.reserve(plan.size());
  for (const RenamePlanItem& item : plan) {
    const auto k = key(item);
    marks.push_back(k && counts[*k] > 1);
  }
  return marks;
}

}  // namespace

std::size_t clamp_digits(std::int64_t digits) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(digits, MIN_DIGITS, MAX_DIGITS));
}

BatchRenameForm new_batch_rename(RenameItems items, Side side) {
  BatchRenameForm form;
  form.items = std::make_shared<const RenameItems>(std::move(items));
  form.side = side;
  return form;
}

std::optional<std::vector<RenamePlanItem>> plan_batch_rename(const RenameItems& items, const RenameOptions& options,
                                                             const std::atomic<bool>& stop) {
  const auto stopped = [&] { return stop.load(std::memory_order_relaxed); };
  const std::size_t count = items.paths.size();
  std::optional<Pattern> pattern = compile(options);
  std::vector<RenamePlanItem> plan;
  plan.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (stopped()) return std::nullopt;
    const std::string& path = items.paths[i];
    // A link splits like a file unless a folder lies behind it.
    const bool link = i < items.links.size() && items.links[i];
    const bool folder = link ? is_folder(path) : i < items.folders.size() && items.folders[i];
    plan.push_back({path, new_name_for(options, pattern, path, folder, i)});
  }

  // Each item's landing name made once and counted by view: a plan can hold 100,000 items.
  std::vector<std::string> landing;
  landing.reserve(count);
  for (const RenamePlanItem& item : plan) landing.push_back(landing_name(item));
  std::unordered_map<std::string_view, std::size_t> counts;
  counts.reserve(count);
  for (const std::string& name : landing) ++counts[name];
  for (std::size_t i = 0; i < count; ++i) {
    RenamePlanItem& item = plan[i];
    item.conflict = counts[landing[i]] > 1 || (name_changes(item) && !valid_new_name(item.new_name));
  }

  FoldingFolders folding = folding_folders(plan);
  const std::vector<bool> landing_together = same_names_ignoring_case(plan, folding);
  for (std::size_t i = 0; i < count; ++i) {
    if (stopped()) return std::nullopt;
    RenamePlanItem& item = plan[i];
    item.conflict = item.conflict || landing_together[i] ||
                    (name_changes(item) && valid_new_name(item.new_name) &&
                     name_taken(item, folding[parent_path(item.path)]));
  }
  return plan;
}

void install_plan(BatchRenameForm& form, const RenameOptions& options, std::vector<RenamePlanItem> plan) {
  form.conflict = any_conflict(plan);
  form.plan = std::move(plan);
  form.planned = options;
}

bool plan_is_current(const BatchRenameForm& form) { return form.planned == form.options; }

bool any_conflict(std::span<const RenamePlanItem> plan) {
  return std::any_of(plan.begin(), plan.end(), [](const RenamePlanItem& item) { return item.conflict; });
}

bool name_changes(const RenamePlanItem& item) {
  const auto current = last_component(item.path);
  return !current || display_text(*current) != item.new_name;
}

std::optional<std::pair<std::string, std::string>> next_changed_rename(RenameCursor& cursor) {
  while (cursor.next < cursor.items.size()) {
    const RenamePlanItem& item = cursor.items[cursor.next++];
    if (name_changes(item)) return std::pair{item.path, item.new_name};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> changed_renames(std::span<const RenamePlanItem> plan) {
  std::vector<std::pair<std::string, std::string>> pairs;
  RenameCursor cursor{plan};
  while (auto pair = next_changed_rename(cursor)) pairs.push_back(std::move(*pair));
  return pairs;
}

}  // namespace bl
