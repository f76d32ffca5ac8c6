/*
 * Checks that values sent on a channel reach its receiver in order, and that a receive tells a
 * value, an empty queue and a disconnection apart. An end is dropped by moving it into a local
 * called gone inside its own small scope, which leaves the moved-from variable holding nothing.
 * Only the blocking test uses a second thread; elsewhere statement order alone fixes the result.
 */
#include "core/channel.h"
#include "core/take_waiting.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace bl {

TEST(Channel, TellsValueEmptyAndDisconnectedApart) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  ASSERT_TRUE(tx.send(7));
  auto got = rx.try_recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got.value, 7);
  {
    Sender<int> copy = tx;
    copy.send(8);
  }
  // A dropped copy does not disconnect while the original lives.
  EXPECT_EQ(*rx.try_recv().value, 8);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
}

TEST(Channel, ValuesQueuedBeforeTheLastSenderDropsAreStillDelivered) {
  auto [tx, rx] = channel<std::string>();
  tx.send("a");
  { auto gone = std::move(tx); }
  EXPECT_EQ(*rx.try_recv().value, "a");
  EXPECT_TRUE(rx.try_recv().disconnected());
}

TEST(Channel, TakeWaitingHandsOverEveryValueAndTellsAGoneWorker) {
  auto [tx, rx] = channel<int>();
  std::vector<int> taken;
  tx.send(1);
  tx.send(2);
  // The result tells whether the senders are gone, not whether values were taken: this call takes
  // 1 and 2 yet returns false, the next takes 3 and returns true.
  EXPECT_FALSE(take_waiting(rx, [&](int& v) { taken.push_back(v); }));
  tx.send(3);
  { auto gone = std::move(tx); }
  EXPECT_TRUE(take_waiting(rx, [&](int& v) { taken.push_back(v); }));
  EXPECT_EQ(taken, (std::vector<int>{1, 2, 3}));
}

TEST(Channel, SendToADroppedReceiverFailsWithoutBlocking) {
  auto pair = channel<int>();
  Sender<int> tx = pair.first;
  { auto gone = std::move(pair.second); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, BlockingReceiveWakesOnSendAndOnDisconnect) {
  auto [tx, rx] = channel<int>();
  // The closure must own the only sender, otherwise the second recv() below would wait forever.
  std::thread worker([tx = std::move(tx)]() mutable {
    tx.send(42);
    auto gone = std::move(tx);
  });
  auto first = rx.recv();
  EXPECT_EQ(*first.value, 42);
  EXPECT_TRUE(rx.recv().disconnected());
  worker.join();
}

// The receiver's wake-up runs for every send and for the last sender's going, never once the
// receiver is gone.
TEST(Channel, WakeOnSendCallsForEachSendAndTheDisconnect) {
  int wakes = 0;
  auto pair = channel<int>();
  Sender<int> tx = pair.first;
  {
    Receiver<int> rx = std::move(pair.second);
    rx.wake_on_send([&] { ++wakes; });
    tx.send(1);
    tx.send(2);
    EXPECT_EQ(wakes, 2);
    // Three senders now live: tx, pair.first and copy. Dropping two leaves wakes at 2, and the end
    // of tx makes it 3.
    Sender<int> copy = tx;
    { auto gone = std::move(pair.first); }
    { auto gone = std::move(copy); }
    EXPECT_EQ(wakes, 2) << "senders remain";
    { auto gone = std::move(tx); }
    EXPECT_EQ(wakes, 3) << "the last sender went";
  }
  auto [tx2, rx2] = channel<int>();
  rx2.wake_on_send([&] { ++wakes; });
  { auto gone = std::move(rx2); }
  tx2.send(3);
  EXPECT_EQ(wakes, 3) << "no receiver, no wake";
}

}  // namespace bl
