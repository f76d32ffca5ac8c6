// Owns: POSIX path text helpers; paths are byte strings compared by components.
// Does not: touch the file system.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace bl {

// Components without empty and "." parts; an absolute path starts with "/".
std::vector<std::string_view> path_components(std::string_view path);

// Equal component by component (trailing "/" and inner "." ignored, ".." kept, case counts).
bool same_path(std::string_view a, std::string_view b);

// The path rebuilt from its components: one text for all the paths same_path finds equal
// ("/a//b/" and "/a/./b" give "/a/b"), for keys of maps.
std::string path_key(std::string_view path);

// True when `path` equals `folder` or lies below it, on whole components.
bool path_within(std::string_view path, std::string_view folder);

// The components of `path` below `folder`; none when it does not lie within it.
std::vector<std::string_view> components_below(std::string_view path, std::string_view folder);

// The path without its last component; "/" for "/x" and for "/" itself.
std::string parent_path(std::string_view path);
bool has_parent(std::string_view path);

// The last component, or the whole text when there is none ("/" gives "/").
std::string file_name(std::string_view path);
// The path with its last name under the case fold (lower_text): equal for two paths that a disk
// which folds case takes for one entry.
std::string case_folded_path(std::string_view path);

// `folder` and `name` joined with exactly one "/".
std::string join_path(std::string_view folder, std::string_view name);

// A name is one plain component: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_name(std::string_view name);

// The text after the last "." of a file name, lower-cased; empty when there is no "." or the
// only one starts the name (".profile", "..").
std::string extension_of(std::string_view name);

// Text for display: invalid UTF-8 sequences become U+FFFD.
std::string display_text(std::string_view bytes);
// display_text for a name or path shown on one line: control characters (C0, DEL, C1) as "?".
std::string display_line(std::string_view bytes);

// The last component of a path for display, or the whole path when it has none ("/").
std::string path_display_name(std::string_view path);

}  // namespace bl
