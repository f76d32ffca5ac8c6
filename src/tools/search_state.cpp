// The search window's state: starting, cancelling and closing runs, and taking their events.

#include <fmt/format.h>

#include <algorithm>

#include "core/overload.h"
#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "tools/search.h"

namespace bl {

namespace {

// Runs a search for its window: requests go in, a detached worker does the scan, and its events
// come back over a channel into SearchState. take_search_requests only notes the folder asked for
// and hands it out to be checked. start_search_in takes the answer and starts the worker, and
// poll_search then collects events until Done arrives or the worker is gone. Cancelling sets a
// flag shared with the worker, so the run stays in the state until poll_search sees its end. The
// remaining functions build a hit's text and path from the collected results.
bool blank(std::string_view text) { return trim_ascii(text).empty(); }

void stop_run(SearchState& state) {
  if (state.run) state.run->cancel->store(true);
}

// Nothing of an earlier run arrives any more once its receiving end is dropped.
void start(SearchState& state, std::string folder) {
  stop_run(state);
  state.run.reset();
  state.results.clear();
  state.folders.clear();
  state.files = 0;
  state.hits = 0;
  // The expression is tested before a worker exists: on an error the state keeps the message, the
  // earlier results are already cleared, and no run starts.
  state.pattern_error =
      state.use_regex && !state.content_text.empty() ? search_pattern_error(state.content_text, state.case_sensitive)
                                                     : std::nullopt;
  state.running = !state.pattern_error;
  if (state.pattern_error) return;
  state.root = std::move(folder);
  auto [sender, receiver] = channel<SearchEvent>();
  receiver.wake_on_send(state.wake);
  // Query and run share ownership of the flag, since the detached worker may outlive the run held
  // in the state.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // A mask of white space alone counts as no mask, but content is dropped only when empty, so a
  // search for a single space stays possible.
  SearchQuery query{std::move(sender),
                    state.root,
                    blank(state.mask_text) ? std::nullopt : std::optional(state.mask_text),
                    state.content_text.empty() ? std::nullopt : std::optional(state.content_text),
                    state.use_regex,
                    state.case_sensitive,
                    cancel};
  spawn_detached([query = std::move(query)]() mutable { search_worker(std::move(query)); });
  state.run = SearchRun{std::move(receiver), std::move(cancel)};
}

}  // namespace

// Leading white space is skipped without being counted. With a limit of 3, "  ab cd" gives "ab "
// because more text follows the cut, while "  ab  " gives "ab" because the rest is blank and the
// end is trimmed.
std::string hit_text(std::string_view line) {
  std::string text;
  std::size_t chars = 0;
  while (!line.empty() && chars < HIT_TEXT_CHARS) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(line, c);
    if (chars > 0 || !is_unicode_white_space(c)) {
      text += line.substr(0, len);
      ++chars;
    }
    line.remove_prefix(len);
  }
  // Past the cut only one thing counts: whether the line goes on with more than white space.
  while (!line.empty()) {
    char32_t c = 0;
    line.remove_prefix(decode_utf8(line, c));
    if (!is_unicode_white_space(c)) return text;
  }
  return trim_white_space(text);
}

// Climbs from the folder to entry 0, then joins the names in reverse. The min with at - 1 makes
// the index fall at each step, so the climb ends even if a parent index is wrong. An index out of
// range yields the first folder's name alone.
std::string search_folder_path(const std::vector<SearchFolder>& folders, std::uint32_t folder) {
  std::vector<std::uint32_t> chain;
  // A folder's parent always came before it.
  for (std::uint32_t at = folder; at != 0 && at < folders.size(); at = std::min(folders[at].parent, at - 1))
    chain.push_back(at);
  std::string path = folders.empty() ? std::string() : folders.front().name;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += folders[*at].name;
  }
  return path;
}

std::string hit_path(const std::vector<SearchFolder>& folders, const SearchHit& hit) {
  return join_path(search_folder_path(folders, hit.folder), hit.name);
}

SearchState new_search_state(std::string_view folder) {
  SearchState state;
  state.root = std::string(folder);
  state.folder_text = display_text(folder);
  return state;
}

SearchOutcome take_search_requests(SearchState& state, SearchRequests requests) {
  SearchOutcome out;
  // Closing returns early, so a start, reveal or open request of the same frame is dropped.
  if (requests.close) {
    stop_run(state);
    out.close = true;
    return out;
  }
  if (requests.cancel) {
    stop_run(state);
    // The search counts as stopped at once, while the run stays so that poll_search still takes
    // its last events.
    state.running = false;
  }
  if (requests.start) {
    state.start_asked = std::string(trim_ascii(state.folder_text));
    out.check_folder = state.start_asked;
  }
  out.reveal = std::move(requests.reveal);
  out.open_at_line = std::move(requests.open_at_line);
  return out;
}

std::optional<std::pair<std::string, std::string>> start_search_in(SearchState& state, std::string folder,
                                                                   bool is_folder) {
  // An answer for a folder no longer asked for is ignored, and so is a second answer, as the first
  // one clears the request.
  if (state.start_asked != folder) return std::nullopt;
  state.start_asked.reset();
  if (is_folder) {
    start(state, std::move(folder));
    return std::nullopt;
  }
  return std::pair<std::string, std::string>{tr("Search", "Recherche"),
                   fmt::format(fmt::runtime(tr("\"{}\" is not an accessible folder.",
                                               "\"{}\" n'est pas un dossier accessible.")),
                               display_text(folder))};
}

bool poll_search(SearchState& state) {
  if (!state.run) return state.running;
  bool done = false;
  const bool gone = take_waiting(state.run->receiver, [&](SearchEvent& event) {
    if (done) return;
    std::visit(Overload{
                   [&](SearchEvent::Progress& p) {
                     state.files = p.files;
                     // Progress and hits each bring a count, and the larger wins so that the
                     // number shown does not step back. Done then sets the final one.
                     state.hits = std::max(state.hits, p.hits);
                   },
                   [&](SearchEvent::Folder& f) { state.folders.push_back(std::move(f.folder)); },
                   [&](SearchEvent::Hit& h) {
                     state.results.push_back(std::move(h.hit));
                     state.hits = std::max<std::uint64_t>(state.hits, state.results.size());
                   },
                   [&](SearchEvent::Done& d) {
                     state.files = d.files;
                     state.hits = d.hits;
                     done = true;
                   },
               },
               event.value);
  });
  // A worker gone without its Done has failed: the run is over all the same.
  if (done || gone) {
    // The receiver is dropped here and not in the callback, because take_waiting uses it until it
    // returns.
    state.run.reset();
    state.running = false;
  }
  return state.running;
}

}  // namespace bl
