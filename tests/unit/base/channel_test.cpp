/*
 * Checks the pieces that pass data and signals between threads: a bounded channel, a broadcast
 * with a waker, a one-shot, a cancellation token and the manual clock behind many of the waits.
 * Where a thread has to be blocked on that clock, the test calls wait_for_waiters first and only
 * then advances time, sends or cancels. With auto-advance on, a wait moves the clock to its own
 * deadline, so a timeout can be tested on a single thread. Dropping the last sender or the
 * receiver is what closes a channel.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/broadcast.hpp"
#include "base/cancellation.hpp"
#include "base/channel.hpp"
#include "base/oneshot.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, ReceiverDrainsQueuedItemsBeforeSeeingClosed) {
  ManualClock clock;
  auto [tx, rx] = make_channel<int>(4, clock);
  ASSERT_EQ(tx.try_send(1), SendStatus::Ok);
  ASSERT_EQ(tx.try_send(2), SendStatus::Ok);
  // Closing must not discard what is queued: 1 and 2 still arrive, and only the third receive
  // reports Closed. Nothing advances the clock, so none of the three may depend on its timeout.
  tx.reset();  // last sender gone
  auto a = rx.recv_for(1s);
  auto b = rx.recv_for(1s);
  auto c = rx.recv_for(1s);
  EXPECT_EQ(a.status, RecvStatus::Item);
  EXPECT_EQ(*a.item, 1);
  EXPECT_EQ(*b.item, 2);
  EXPECT_EQ(c.status, RecvStatus::Closed);
}

TEST(BoundedChannel, SendTimesOutOnTheManualClockWithoutRealWaiting) {
  ManualClock clock;
  auto [tx, rx] = make_channel<int>(1, clock);
  ASSERT_EQ(tx.try_send(1), SendStatus::Ok);
  ASSERT_EQ(tx.try_send(2), SendStatus::Full);

  const auto real_start = std::chrono::steady_clock::now();
  SendStatus status = SendStatus::Ok;
  // The thread uses its own copy of the sender. The status it writes is read only after the join,
  // which makes the plain variable sufficient.
  std::thread sender([&, tx2 = tx]() mutable { status = tx2.send_for(2, 2s); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(1999ms);
  // Real time for the sender to wake too early, with the clock still 1 ms short of its deadline.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(clock.waiters(), 1) << "the send must still wait before 2 s have passed";
  clock.advance(1ms);
  sender.join();
  EXPECT_EQ(status, SendStatus::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, 1s);
  // The item whose send timed out was not queued: only the first one is there.
  EXPECT_EQ(rx.size(), 1u);
}

TEST(BoundedChannel, SendSucceedsWhenRoomFreesUpAndFailsWhenReceiverIsGone) {
  ManualClock clock;
  auto [tx, rx] = make_channel<int>(1, clock);
  ASSERT_EQ(tx.try_send(1), SendStatus::Ok);
  std::thread sender([&, tx2 = tx]() mutable { EXPECT_EQ(tx2.send_for(2, 2s), SendStatus::Ok); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  // Taking the item frees the single slot, and that has to wake the sender. The clock is never
  // advanced, so its Ok cannot come from a deadline.
  EXPECT_EQ(*rx.recv_for(0s).item, 1);
  sender.join();
  EXPECT_EQ(*rx.recv_for(0s).item, 2);
  { auto dropped = std::move(rx); }
  // The queue is empty here, so the refusal is due to the missing receiver and not to a lack of
  // room.
  EXPECT_EQ(tx.try_send(3), SendStatus::Closed);
}

TEST(BoundedChannel, RecvTimesOutOnlyAfterTheDeadline) {
  ManualClock clock;
  clock.set_auto_advance(true);
  // The sender stays alive for the whole test. Without it the receive would report Closed instead
  // of timing out.
  auto [tx, rx] = make_channel<int>(1, clock);
  const auto before = clock.now();
  auto r = rx.recv_for(5s);
  EXPECT_EQ(r.status, RecvStatus::Timeout);
  EXPECT_EQ(clock.now() - before, 5s);
}

TEST(Broadcast, LaggingSubscriberIsToldHowManyItemsItMissed) {
  Broadcast<int> b(3);
  auto rx = b.subscribe();
  // With room for 3, publishing 0 to 4 pushes out 0 and 1. The first read reports those 2 as
  // missed and delivers no item, and reading then goes on with 2, the oldest one left.
  for (int i = 0; i < 5; ++i) b.publish(i);
  auto r = rx.try_recv();
  EXPECT_EQ(r.status, BroadcastStatus::Lagged);
  EXPECT_EQ(r.lagged, 2u);
  std::vector<int> got;
  for (;;) {
    auto x = rx.try_recv();
    if (x.status != BroadcastStatus::Item) break;
    got.push_back(*x.item);
  }
  EXPECT_EQ(got, (std::vector<int>{2, 3, 4}));
}

TEST(Broadcast, FreshSubscriberSeesOnlyLaterItemsAndPublishWithoutSubscribersIsFine) {
  Broadcast<int> b(8);
  // The return value 0 says that nobody was subscribed. The item is not kept for later, so the
  // first thing the early subscriber reads is 2.
  EXPECT_EQ(b.publish(1), 0u);
  auto early = b.subscribe();
  b.publish(2);
  auto late = b.subscribe();
  b.publish(3);
  EXPECT_EQ(*early.try_recv().item, 2);
  EXPECT_EQ(*early.try_recv().item, 3);
  EXPECT_EQ(*late.try_recv().item, 3);
  EXPECT_EQ(late.try_recv().status, BroadcastStatus::Timeout);
  b.close();
  EXPECT_EQ(late.try_recv().status, BroadcastStatus::Closed);
}

TEST(Broadcast, ItemsReadByEverySubscriberAreReleased) {
  // The large capacity rules out that an item disappears by being pushed out. Only reading it, or
  // dropping a subscriber, can release it here.
  Broadcast<std::shared_ptr<int>> b(1000);
  auto fast = b.subscribe();
  auto slow = b.subscribe();
  auto item = std::make_shared<int>(1);
  std::weak_ptr<int> watch = item;
  // Moved in, so the test keeps no strong reference and the weak pointer expires as soon as the
  // broadcast lets go.
  b.publish(std::move(item));
  // The result is a temporary that ends with this statement, so the copy read here does not keep
  // the item alive.
  fast.try_recv();
  EXPECT_FALSE(watch.expired()) << "the slow subscriber has not read it yet";
  slow.try_recv();
  EXPECT_TRUE(watch.expired());

  auto again = std::make_shared<int>(2);
  std::weak_ptr<int> watch2 = again;
  b.publish(std::move(again));
  fast.try_recv();
  { auto gone = std::move(slow); }  // a dropped subscriber no longer holds items back
  EXPECT_TRUE(watch2.expired());
}

TEST(Broadcast, EverySubscriberGetsTheWholeItemWhicheverReadsItFirstOrLast) {
  Broadcast<std::vector<int>> b(8);
  auto first = b.subscribe();
  auto second = b.subscribe();
  const std::vector<int> a{1, 2, 3};
  const std::vector<int> c{4, 5};
  b.publish(a);
  b.publish(c);
  // Each item is read by more than one subscriber. If an early read took the contents out of the
  // stored item, a later reader would find an empty vector.
  EXPECT_EQ(*first.try_recv().item, a);
  EXPECT_EQ(*first.try_recv().item, c);
  EXPECT_EQ(*second.try_recv().item, a);
  b.publish(a);
  EXPECT_EQ(*second.try_recv().item, c);
  EXPECT_EQ(*second.try_recv().item, a);  // now the second reads ahead of the first
  // Subscribed after three items were published, so only the final one is visible to it, although
  // the first subscriber still has an older item to read.
  auto late = b.subscribe();
  b.publish(c);
  EXPECT_EQ(*late.try_recv().item, c);
  EXPECT_EQ(*first.try_recv().item, a);
  EXPECT_EQ(*second.try_recv().item, c);
  EXPECT_EQ(*first.try_recv().item, c);
  EXPECT_EQ(late.try_recv().status, BroadcastStatus::Timeout);
}

TEST(Broadcast, RecvForWakesOnPublishFromAnotherThread) {
  Broadcast<int> b(8);
  // Subscribed before the thread starts, because an item published earlier would not be seen. The
  // 5 s are only an upper bound for a wake that gets lost.
  auto rx = b.subscribe();
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    b.publish(7);
  });
  auto r = rx.recv_for(5s);
  t.join();
  ASSERT_EQ(r.status, BroadcastStatus::Item);
  EXPECT_EQ(*r.item, 7);
}

// One thread waits on two broadcasts through a waker: it returns at once while either has
// something to take, wakes when either publishes or closes, and otherwise waits out its timeout. A
// broadcast that was closed already never cuts a wait short.
TEST(BroadcastWaker, WaitsForWhicheverOfSeveralBroadcastsDeliversFirst) {
  ManualClock clock;
  Broadcast<int> a(8, clock);
  Broadcast<int> b(8, clock);
  auto ra = a.subscribe();
  auto rb = b.subscribe();
  auto waker = std::make_shared<BroadcastWaker>();
  ra.watch(waker);
  rb.watch(waker);
  rb.watch(waker);  // watching twice is watching once
  // Tells the waker whether there is anything to take. A closed broadcast without items does not
  // count as pending, which the last wait in this test relies on.
  auto pending = [&] { return ra.has_pending() || rb.has_pending(); };

  // Nothing arrives: the whole timeout passes on the clock.
  clock.set_auto_advance(true);
  TimePoint start = clock.now();
  waker->wait_for(clock, 20ms, pending);
  EXPECT_EQ(clock.now() - start, Duration(20ms));

  // Something is queued already: no wait at all.
  b.publish(1);
  start = clock.now();
  waker->wait_for(clock, 20ms, pending);
  EXPECT_EQ(clock.now(), start);
  EXPECT_EQ(rb.try_recv().status, BroadcastStatus::Item);
  EXPECT_FALSE(pending());

  // A publish or a close on either broadcast wakes a waiting thread before the clock moves.
  clock.set_auto_advance(false);
  // The unary plus turns each lambda into a plain function pointer, giving the list one common
  // type. The close has to come last because b stays closed afterwards.
  for (auto* act : {+[](Broadcast<int>& x, Broadcast<int>&) { x.publish(2); },
                    +[](Broadcast<int>&, Broadcast<int>& y) { y.close(); }}) {
    start = clock.now();
    // Nobody advances the clock during this hour, so the wait can end only by being woken.
    std::thread waiter([&] { waker->wait_for(clock, 1h, pending); });
    EXPECT_TRUE(clock.wait_for_waiters(1));
    act(a, b);
    waiter.join();
    EXPECT_EQ(clock.now(), start);
    // Empties a after the publish round, otherwise the next wait would return at once without
    // testing the wake.
    while (ra.try_recv().status == BroadcastStatus::Item) {
    }
  }

  // b was closed before this wait: it does not end it.
  clock.set_auto_advance(true);
  start = clock.now();
  waker->wait_for(clock, 20ms, pending);
  EXPECT_EQ(clock.now() - start, Duration(20ms));
}

TEST(OneShot, ValueOrClosedWhenTheSenderIsDropped) {
  ManualClock clock;
  {
    auto [tx, rx] = make_oneshot<std::string>(clock);
    EXPECT_TRUE(tx.send("done"));
    EXPECT_EQ(*rx.recv_for(1s).item, "done");
  }
  {
    auto [tx, rx] = make_oneshot<int>(clock);
    { auto gone = std::move(tx); }
    // The clock stands still, so Closed has to come from the dropped sender and not from waiting
    // out the second.
    EXPECT_EQ(rx.recv_for(1s).status, RecvStatus::Closed);
  }
  {
    auto [tx, rx] = make_oneshot<int>(clock);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
  }
}

TEST(Cancellation, CancelWakesASleeperEarly) {
  ManualClock clock;
  CancellationToken token;
  // Starts as true, so the false checked below must have been returned by the interrupted sleep.
  bool completed = true;
  std::thread t([&] { completed = clock.sleep_for(30s, &token); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  // The clock is never advanced, so only the cancel can end the 30 s sleep.
  token.cancel();
  t.join();
  EXPECT_FALSE(completed);
  EXPECT_TRUE(token.is_cancelled());
}

TEST(ManualClock, HugeDeadlinesSaturateInsteadOfOverflowing) {
  ManualClock clock;
  // Adding the largest duration to a current time past zero would overflow, so the deadline is
  // capped at the latest time point. Half of that duration must still give a deadline in the
  // future.
  EXPECT_EQ(clock.deadline_after(Duration::max()), TimePoint::max());
  EXPECT_GT(clock.deadline_after(Duration::max() / 2), clock.now());
}

}  // namespace
}  // namespace pexalo
