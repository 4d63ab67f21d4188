/*
 * Checks how captured audio is cut into chunks of 480000 samples and where each chunk ends up. The
 * fixture holds both ends: a cutter that writes into a channel, and the receiver that the tests
 * read or drop. A chunk the channel cannot take goes to a recording sink instead, and while that
 * backlog is not drained, later chunks join it even if the channel has room. Flushing comes last:
 * it sends what is left in the buffer and closes the channel.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "base/log.hpp"
#include "services/recording/chunk_cutter.hpp"
#include "support/recording_fakes.hpp"

namespace pexalo {
namespace {

using testing_support::RecordingFailedChunkSink;

// The values repeat every 100000 samples, but a chunk length is no multiple of that: sample 480000
// has the value 0.8 and sample 0 has 0.0, so a second chunk cut from the wrong place shows up.
std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 100000) / 100000.0f;
  return v;
}

class ChunkCutterTest : public ::testing::Test {
 protected:
  ChunkCutterTest() {
    // No test moves the clock by hand, yet the full-channel test expects the hand-off timeout to
    // pass on it.
    clock.set_auto_advance(true);
    auto [tx, rx] = make_chunk_channel(clock);
    // The receiver must outlive the constructor, because the channel counts as closed once it is
    // gone.
    rx_ = std::move(rx);
    cutter = std::make_unique<ChunkCutter>(std::move(tx), sink, state->recording_state, clock, 7);
  }

  // Empties the channel without waiting, so a second call gives only the chunks queued since the
  // first.
  std::vector<AudioChunk> received() {
    std::vector<AudioChunk> out;
    while (auto r = rx_.try_recv()) out.push_back(std::move(*r.item));
    return out;
  }

  // Members are destroyed in reverse order, so the cutter goes first, while the clock, state and
  // sink still exist.
  ManualClock clock;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingFailedChunkSink> sink = std::make_shared<RecordingFailedChunkSink>();
  ChunkReceiver rx_;
  std::unique_ptr<ChunkCutter> cutter;
};

struct CutCase {
  std::string name;
  size_t buffered;
  // False means recording has stopped by that pass; an empty list leaves all the work to the
  // flush.
  std::vector<bool> running_per_pass;  // one cut per entry
  std::vector<std::pair<size_t, bool>> want_chunks;  // (length, is_final), after flush
  size_t left_before_flush;
};

class ChunkCutting : public ChunkCutterTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ChunkCutting, CutsFromTheFrontInOrder) {
  const CutCase& c = GetParam();
  auto buffer = ramp(c.buffered);
  // Cutting removes samples from the buffer, so the comparison needs an untouched copy.
  const auto original = buffer;
  for (bool running : c.running_per_pass) cutter->cut_and_send_chunk(buffer, running);
  EXPECT_EQ(buffer.size(), c.left_before_flush);
  cutter->flush_final_chunk(buffer);
  auto chunks = received();
  ASSERT_EQ(chunks.size(), c.want_chunks.size());
  size_t offset = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].samples.size(), c.want_chunks[i].first) << i;
    EXPECT_EQ(chunks[i].is_final, c.want_chunks[i].second) << i;
    EXPECT_EQ(chunks[i].sequence, i);
    EXPECT_EQ(chunks[i].session_epoch, 7u);
    // Each chunk must start where the one before it ended, which rules out gaps and overlaps.
    EXPECT_TRUE(std::equal(chunks[i].samples.begin(), chunks[i].samples.end(),
                           original.begin() + static_cast<std::ptrdiff_t>(offset)));
    offset += chunks[i].samples.size();
  }
  // Closed rather than a timeout shows that the flush let go of the sending end, although the
  // cutter itself is still alive.
  EXPECT_TRUE(rx_.recv_for(std::chrono::milliseconds(1)).status == RecvStatus::Closed);
  EXPECT_TRUE(sink->chunks().empty());
}

// A stopped pass still cuts at most one chunk: 700000 samples give 480000 marked final, and the
// flush sends the other 220000, also marked final. With exactly 480000 and recording still on,
// nothing remains to flush, so no chunk is marked final and only the closed channel tells the end.
INSTANTIATE_TEST_SUITE_P(
    Table, ChunkCutting,
    ::testing::Values(
        CutCase{"just_short_of_a_chunk", 479999, {true}, {{479999, true}}, 479999},
        CutCase{"exactly_a_chunk", 480000, {true}, {{480000, false}}, 0},
        CutCase{"a_million_two_passes", 1000000, {true, true}, {{480000, false}, {480000, false}, {40000, true}}, 40000},
        CutCase{"stop_during_pass_with_700000", 700000, {false}, {{480000, true}, {220000, true}}, 220000},
        CutCase{"stop_during_pass_with_100000", 100000, {false}, {{100000, true}}, 0},
        CutCase{"stop_between_passes_with_100000", 100000, {}, {{100000, true}}, 100000},
        CutCase{"stop_with_nothing_buffered", 0, {false}, {}, 0}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST_F(ChunkCutterTest, FinalChunkQueuedInTheLoopIsNotSentTwice) {
  ScopedLogCapture cap;
  auto buffer = ramp(100000);
  cutter->cut_and_send_chunk(buffer, false);
  EXPECT_TRUE(cutter->final_chunk_queued());
  // The buffer is empty by now; the flag set by the pass above selects this message instead of the
  // empty-buffer error.
  cutter->flush_final_chunk(buffer);
  EXPECT_TRUE(cap->contains(LogLevel::Info,
                            "Streaming buffer empty but final chunk was queued in loop - waiting for chunk sender to "
                            "complete"));
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(ChunkCutterTest, EmptyAtStopLogsAndReleasesTheChannel) {
  ScopedLogCapture cap;
  std::vector<float> buffer;
  cutter->cut_and_send_chunk(buffer, false);
  cutter->flush_final_chunk(buffer);
  EXPECT_TRUE(cap->contains(LogLevel::Error, "WARNING: Streaming buffer is empty when stopping - no final chunk will be sent!"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "No final chunk to send - dropping tx to let worker drain and signal completion"));
  EXPECT_EQ(rx_.recv_for(std::chrono::milliseconds(1)).status, RecvStatus::Closed);
}

TEST_F(ChunkCutterTest, FullChannelForTwoSecondsMovesTheChunkToTheBacklogAndLaterChunksFollow) {
  ScopedLogCapture cap;
  {
    auto rs = state->recording_state->write();
    // Only feeds the failed_chunks_len=3 in the log line; the sink keeps its own list, still empty
    // here.
    rs->failed_chunk_queue.resize(3);
  }
  // The sender has fallen 200 chunks behind.
  std::vector<float> buffer;
  // These take sequences 0 to 199 and fill the channel, so the next chunk is number 200 and has to
  // wait.
  for (int i = 0; i < 200; ++i) {
    buffer.assign(480000, 0.25f);
    cutter->cut_and_send_chunk(buffer, true);
  }
  buffer = ramp(480000);
  const TimePoint before = clock.now();
  cutter->cut_and_send_chunk(buffer, true);
  EXPECT_GE(clock.now() - before, kChunkHandOffTimeout);
  ASSERT_EQ(sink->chunks().size(), 1u);
  EXPECT_EQ(sink->chunks()[0].samples.size(), 480000u);
  EXPECT_EQ(sink->chunks()[0].retry_count, 0u);
  EXPECT_EQ(sink->chunks()[0].session_epoch, 7u);
  EXPECT_EQ(sink->chunks()[0].sequence, 200u);
  EXPECT_TRUE(cap->contains(LogLevel::Error,
                            "[AUDIO PIPELINE] Chunk sender backpressured >2s; persisting chunk to disk "
                            "cause=channel_timeout transcription_id=unknown failed_chunks_len=3"));

  // The sender catches up, but the backlog still holds the earlier chunk: the next one queues
  // behind it, the final one too.
  EXPECT_EQ(received().size(), 200u);
  // One full chunk goes to the sink as number 201, and the 1000 samples left over become the final
  // chunk, number 202.
  buffer = ramp(480000 + 1000);
  cutter->cut_and_send_chunk(buffer, true);
  ASSERT_EQ(sink->chunks().size(), 2u);
  EXPECT_EQ(sink->chunks()[1].sequence, 201u);
  EXPECT_TRUE(received().empty());

  // Once the retries have taken the backlog, chunks go through the channel again.
  sink->drain();
  cutter->flush_final_chunk(buffer);
  auto chunks = received();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sequence, 202u);
  EXPECT_TRUE(chunks[0].is_final);
}

TEST_F(ChunkCutterTest, ClosedChannelKeepsEveryChunkIncludingTheFinalOne) {
  ScopedLogCapture cap;
  {
    auto rs = state->recording_state->write();
    rs->transcription_id = "tx-1";
  }
  rx_ = ChunkReceiver();  // the chunk sender is gone
  auto buffer = ramp(480000 + 1234);
  cutter->cut_and_send_chunk(buffer, true);
  EXPECT_TRUE(cap->contains(LogLevel::Error,
                            "[AUDIO PIPELINE] Chunk sender channel closed; persisting chunk to disk "
                            "cause=channel_closed transcription_id=tx-1 failed_chunks_len=0"));
  sink->drain();  // the backlog is emptied, so the final chunk tries the channel first
  cutter->flush_final_chunk(buffer);
  EXPECT_TRUE(cap->contains(LogLevel::Error, "Failed to queue final chunk: channel closed"));
  // Draining ends the backlog but the sink still lists what it was given, so the first chunk is
  // here beside the final one.
  auto kept = sink->chunks();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].samples.size(), 480000u);
  EXPECT_EQ(kept[1].samples.size(), 1234u);
  EXPECT_EQ(kept[1].sequence, 1u);
  const auto all = ramp(481234);
  EXPECT_EQ(kept[1].samples, std::vector<float>(all.begin() + 480000, all.end()));
}

}  // namespace
}  // namespace pexalo
