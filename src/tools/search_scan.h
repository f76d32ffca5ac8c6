// Owns: the content test of a search and the scan of one file's contents, private to the
// search engine. Does not: walk folders, match names or send events.
#pragma once
#include <re2/re2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "tools/search.h"

namespace bl {

// What a content search looks for. Each reader thread builds its own, so that no two threads
// share an expression's cache.
struct ContentTest {
  bool case_sensitive = false;
  std::string needle;       // a plain search: the content, lower-cased unless case-sensitive
  std::optional<std::size_t> rare;  // the needle's byte looked for first; none: the whole needle
  std::unique_ptr<RE2> re;  // a regular expression, matched against each line
  // The same expression over many lines at once ("(?m)", never across a line feed), which
  // tells the first line that may match; none when such a look could miss a line.
  std::unique_ptr<RE2> lines_re;
};

// The test of a search's content: none for a name-only search (no content, or an empty one);
// RE2's error when the pattern does not compile.
Result<std::optional<ContentTest>> content_test(const std::optional<std::string>& content, bool use_regex,
                                                bool case_sensitive);

// A reader's memory, kept from file to file.
struct ScanBuffers {
  std::string data;
  std::string lowered;
};

// Whether a file's hits carry the start of their lines, or only their numbers, as the run
// sends no more hits whole.
enum class HitLines : std::uint8_t { Kept, Counted };

// The hits of the file `name` in the open folder `folder_fd`, in line order, their folders and
// names left empty; none when it cannot be read, is not valid UTF-8 or the run was cancelled.
// Memory stays near two blocks of 1 MiB for a plain search; a regular expression holds one
// whole line.
std::optional<std::vector<SearchHit>> scan_file(int folder_fd, const char* name, const ContentTest& test,
                                                const std::atomic<bool>& cancel, ScanBuffers& buffers,
                                                HitLines lines = HitLines::Kept);

}  // namespace bl
