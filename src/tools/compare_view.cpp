// The rules of the compare window: what each row says, which rows show, the status line, what
// is enabled, and carrying out the window's requests.
#include <fmt/format.h>

#include <algorithm>

#include "core/text.h"
#include "tools/compare.h"

namespace bl {

namespace {

// A row whose sync is refused whatever is chosen: why, or none.
std::optional<CompareVerdict> refusal(const CompareEntry& entry) {
  using enum CompareTone;
  // One side of the kind is enough, so a link facing a regular file matches too; an absent side
  // matches nothing.
  const auto is = [&](StampKind kind) {
    return (entry.left && entry.left->kind == kind) || (entry.right && entry.right->kind == kind);
  };
  // The first match gives the text: a link on the left facing a StampKind::Other on the right
  // reads as a link.
  if (is(StampKind::Link)) return CompareVerdict{tr("link: left alone", "lien : laisse tel quel"), {}, Warning};
  if (is(StampKind::Other))
    return CompareVerdict{tr("not a regular file: left alone", "pas un fichier ordinaire : laisse tel quel"), {},
                          Warning};
  if (entry.name_conflict)
    return CompareVerdict{tr("name conflict: left alone", "conflit de nom : laisse tel quel"), {},
                          Failure};
  return std::nullopt;
}

}  // namespace

// Refusals come before the one-sided tests, so a link found only on the left reads as a link, not
// as "left only". Past the two side tests both sides are present, which is what sha256_verdict is
// handed.
CompareVerdict compare_verdict(const CompareEntry& entry, CompareCriterion criterion) {
  using enum CompareTone;
  if (auto refused = refusal(entry)) return std::move(*refused);
  if (!entry.right) return {tr("< left only", "< seulement gauche"), {}, Accent};
  if (!entry.left) return {tr("right only >", "seulement droite >"), {}, Accent};
  if (criterion == CompareCriterion::Sha256) return sha256_verdict(entry);
  if (entry.status == CompareStatus::Same) return {tr("identical", "identique"), {}, Weak, true};
  // Reached by every status but Same.
  return {tr("different", "different"), {}, Warning};
}

bool compare_row_shown(const CompareEntry& entry, CompareCriterion criterion, bool show_identical) {
  return show_identical || !entry_identical(entry, criterion);
}

// Hidden rows count too: an action on a row the filter leaves out is still selected.
std::size_t selected_actions(std::span<const CompareEntry> entries) {
  return static_cast<std::size_t>(
      std::ranges::count_if(entries, [](const CompareEntry& e) { return e.action != SyncAction::None; }));
}

// One pass over all entries. `shown` holds ascending indices into state.entries, so it goes stale
// once the entries change: of three rows with the middle one hidden it is {0, 2}, while both
// counts still include the hidden row.
CompareTally compare_tally(const CompareState& state) {
  CompareTally tally;
  tally.shown.reserve(state.entries.size());
  for (std::size_t i = 0; i < state.entries.size(); ++i) {
    const CompareEntry& e = state.entries[i];
    tally.selected += e.action != SyncAction::None;
    // Adds 1 whether the entry has one digest or both.
    tally.hashed += e.left_digest || e.right_digest;
    if (compare_row_shown(e, state.criterion, state.show_identical)) tally.shown.push_back(i);
  }
  return tally;
}

// Errors win over written sidecars, and those over the selection count. The sidecar test is on
// presence, so a count of 0 is still reported. fmt::runtime leaves the translated formats
// unchecked at compile time: each needs its single {}.
CompareStatusLine compare_status_line(const CompareState& state, std::size_t selected) {
  if (!state.sync_errors.empty())
    return {fmt::format(fmt::runtime(tr("{} error(s) during the last sync.",
                                        "{} erreur(s) lors de la derniere synchronisation.")),
                        state.sync_errors.size()),
            CompareTone::Failure};
  if (state.sidecars_written)
    return {fmt::format(fmt::runtime(tr("{} .sha256 file(s) written.", "{} fichier(s) .sha256 ecrit(s).")),
                        *state.sidecars_written),
            CompareTone::Success};
  return {fmt::format(fmt::runtime(tr("{} action(s) selected", "{} action(s) selectionnee(s)")), selected),
          CompareTone::Weak};
}

bool compare_can_rescan(const CompareState& state) { return !state.scanning && !state.syncing; }

bool compare_can_apply(const CompareState& state, std::size_t selected) {
  return !state.scanning && !state.syncing && selected > 0;
}

bool compare_can_write_sidecars(const CompareState& state, std::size_t hashed) {
  return !state.hashing && !state.sidecar_events && hashed > 0;
}

bool take_compare_requests(CompareState& state, const CompareRequests& requests, CompareCriterion before) {
  if (requests.cancel_scan) cancel_compare_scan(state);
  if (requests.cancel_hashing) cancel_compare_hashing(state);
  // Closing returns before any request below can start new work. The flags are only raised here,
  // with no wait for the work to stop.
  if (requests.close) {
    // Nothing of this compare goes on once its window has gone.
    for (const CancelFlag* flag : {state.scan_events ? &state.scan_events->cancel : nullptr,
                                   state.hash_events ? &state.hash_events->cancel : nullptr,
                                   state.sync_events ? &state.sync_events->cancel : nullptr,
                                   state.sidecar_events ? &state.sidecar_events->cancel : nullptr})
      if (flag) (*flag)->store(true);
    return true;
  }
  if (requests.rescan && compare_can_rescan(state)) rescan_compare(state);
  // Tested on the state as the rescan above left it, with the selection counted afresh.
  if (requests.apply && compare_can_apply(state, selected_actions(state.entries))) start_compare_sync(state);
  if (requests.write_sidecars && !state.sidecar_events) start_compare_sidecars(state);
  // Hashing starts only on the change to Sha256: with `before` already Sha256 neither branch runs,
  // and the written count stays.
  if (state.criterion != CompareCriterion::Sha256) state.sidecars_written.reset();
  else if (before != CompareCriterion::Sha256) start_compare_hashing(state);
  return false;
}

}  // namespace bl
