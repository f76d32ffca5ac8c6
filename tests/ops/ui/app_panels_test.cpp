// The frame step's side of the panels, on an App record (no drawing).
#include <gtest/gtest.h>

#include "app/queue_requests.h"
#include "ops/fake_job.h"

namespace bl {

TEST(AppPanels, QueueRecordThenClose) {
  App app;
  app.panels.show_queue = true;
  enqueue_fake(app.ops, {"/mnt/a/1"}, t0());
  enqueue_fake(app.ops, {"/mnt/a/2"}, t0());  // waits

  QueueRequests requests;
  // Names the second, waiting operation; the first stays, which leaves one in the queue.
  requests.cancel = {2};
  apply_queue_requests(app, requests);
  EXPECT_EQ(app.ops.queue.size(), 1u);
  EXPECT_TRUE(app.panels.show_queue);

  // Clears the cancel list so that the second call carries the close request alone. Closing hides
  // the panel and leaves the operation queued.
  requests = {};
  requests.close = true;
  apply_queue_requests(app, requests);
  EXPECT_FALSE(app.panels.show_queue) << "the progress panel shows from the next frame";
  EXPECT_EQ(app.ops.queue.size(), 1u);
}

TEST(AppPanels, JournalShownOnlyWithEntries) {
  App app;
  app.panels.show_journal = true;
  EXPECT_FALSE(journal_panel_shown(app));
  EXPECT_FALSE(app.panels.show_journal) << "an empty journal clears the flag";

  push_journal_entry(app.ops, new_folder_journal_entry("/a/n", t0()));
  // The earlier query cleared the flag, so a new entry alone doesn't bring the panel back; it has
  // to be asked for again.
  EXPECT_FALSE(journal_panel_shown(app));
  app.panels.show_journal = true;
  EXPECT_TRUE(journal_panel_shown(app));

  // No entry is named in the first field; only the close request is set.
  apply_journal_requests(app, JournalRequests{std::nullopt, true});
  EXPECT_FALSE(app.panels.show_journal);
}

}  // namespace bl
