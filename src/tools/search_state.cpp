// The search window's state: starting, cancelling and closing runs, and taking their events.

#include <fmt/format.h>

#include "core/overload.h"
#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "tools/search.h"

namespace bl {

namespace {

bool blank(std::string_view text) { return trim_ascii(text).empty(); }

void stop_run(SearchState& state) {
  if (state.run) state.run->cancel->store(true);
}

// Nothing of an earlier run arrives any more once its receiving end is dropped.
void start(SearchState& state, std::string folder) {
  stop_run(state);
  state.run.reset();
  state.results.clear();
  state.files = 0;
  state.pattern_error =
      state.use_regex && !state.content_text.empty() ? search_pattern_error(state.content_text, state.case_sensitive)
                                                     : std::nullopt;
  state.running = !state.pattern_error;
  if (state.pattern_error) return;
  state.root = std::move(folder);
  auto [sender, receiver] = channel<SearchEvent>();
  receiver.wake_on_send(state.wake);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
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

SearchState new_search_state(std::string_view folder) {
  SearchState state;
  state.root = std::string(folder);
  state.folder_text = display_text(folder);
  return state;
}

SearchOutcome take_search_requests(SearchState& state, SearchRequests requests) {
  SearchOutcome out;
  if (requests.close) {
    stop_run(state);
    out.close = true;
    return out;
  }
  if (requests.cancel) {
    stop_run(state);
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
                   [&](SearchEvent::Progress& p) { state.files = p.files; },
                   [&](SearchEvent::Hit& h) { state.results.push_back(std::move(h.hit)); },
                   [&](SearchEvent::Done& d) {
                     state.files = d.files;
                     done = true;
                   },
               },
               event.value);
  });
  // A worker gone without its Done has failed: the run is over all the same.
  if (done || gone) {
    state.run.reset();
    state.running = false;
  }
  return state.running;
}

}  // namespace bl
