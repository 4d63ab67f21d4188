/*
 * Covers microphone detection in layers: text parsing, the detector that runs the log tool and
 * pgrep, the JSON form of its result, the real child-process runner and the classifier for Linux
 * streams. In the detector tests, ScriptedTools supplies the tool output; the detector parses it,
 * maps identifiers to app names and asks pgrep for a pid. One detector lives through a test and
 * remembers the last known apps, so the order of set_log and check_mic_usage calls decides the
 * result. The RunProcess test is the one that starts real programs.
 */
#include "services/detection/mic_detection.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/log.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using Ids = std::vector<std::string>;

// The list goes in verbatim and no newline is added, so a case can end the output with "\n",
// "\r\n" or nothing at all.
std::string attribution(std::string_view list) {
  return fmt::format("2025-01-01 10:00:00.000000+0000 0x1 Default 0x0 123 0 ControlCenter: [com.apple.controlcenter:"
                     "sensor] Active activity attributions changed to {}",
                     list);
}

// `expected` separates two outcomes: nullopt means no attribution line was found, an empty list
// means the latest one names no microphone user. The detector keeps its memory in the first case
// and clears it in the second.
struct ParseCase {
  std::string name;
  std::string output;
  std::optional<Ids> expected;
};

TEST(MicLogParser, FindsTheMicIdentifiersOfTheLatestAttributionLine) {
  // The identifier stops at the closing quote, so `"mic:us.zoom.xos", "cam:us.zoom.xos"` gives
  // just us.zoom.xos. The "no marker" case does contain `mic:` text, which shows that entries
  // count only on a line with the attribution marker.
  const std::vector<ParseCase> cases = {
      {"entry closed by quote-comma", attribution(R"(["mic:us.zoom.xos", "cam:us.zoom.xos"])") + "\n",
       Ids{"us.zoom.xos"}},
      {"last entry closed by quote-bracket",
       attribution(R"(["cam:us.zoom.xos", "mic:us.zoom.xos", "mic:com.google.Chrome"])") + "\n",
       Ids{"us.zoom.xos", "com.google.Chrome"}},
      {"only the last attribution line counts",
       attribution(R"(["mic:us.zoom.xos", "mic:com.tinyspeck.slackmacgap"])") + "\nother line\n" +
           attribution(R"(["mic:com.apple.FaceTime"])") + "\n",
       Ids{"com.apple.FaceTime"}},
      {"marker without mic entries", attribution(R"(["cam:us.zoom.xos"])") + "\n", Ids{}},
      {"unclosed entry runs to the end of the line", attribution("[mic:app.tuple.app"), Ids{"app.tuple.app"}},
      {"same identifier twice", attribution(R"(["mic:us.zoom.xos", "mic:us.zoom.xos"])"),
       Ids{"us.zoom.xos", "us.zoom.xos"}},
      {"carriage returns removed", attribution(R"(["mic:us.zoom.xos"])") + "\r\n", Ids{"us.zoom.xos"}},
      {"no marker", "Timestamp Thread Type Activity PID TTL\nnothing here mic:us.zoom.xos\n", std::nullopt},
      {"empty output", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_attribution_log(c.output), c.expected) << c.name;
  }
}

TEST(MicLogParser, SplitsLinesAndRepairsInvalidUtf8) {
  // A carriage return is dropped only when it stands before the newline. The blank line in the
  // middle is kept, and the unterminated "c" still counts, which makes four lines.
  EXPECT_EQ(split_output_lines("a\r\nb\n\nc"), (Ids{"a", "b", "", "c"}));
  // A final newline ends the last line and does not open an empty one.
  EXPECT_EQ(split_output_lines("a\n"), (Ids{"a"}));
  EXPECT_EQ(split_output_lines("a\rb\n"), (Ids{"a\rb"}));
  // The valid two-byte sequence C3 A9 passes unchanged. The stray FF becomes one U+FFFD, and the
  // cut-off sequence E2 82 also becomes one, not one per byte.
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9 \xFF x \xE2\x82"), "ok \xC3\xA9 \xEF\xBF\xBD x \xEF\xBF\xBD");
}

TEST(MicLogParser, AppNamesOutsideTheTableUseTheLastDottedPart) {
  EXPECT_EQ(app_name_for_bundle_id("us.zoom.xos"), "Zoom");
  EXPECT_EQ(app_name_for_bundle_id("com.microsoft.teams2"), "Microsoft Teams");
  EXPECT_EQ(app_name_for_bundle_id("org.example.Widget"), "Widget");
  EXPECT_EQ(app_name_for_bundle_id("nodots"), "nodots");
  // Nothing follows the last dot, so the name is empty; there is no fallback to the full
  // identifier.
  EXPECT_EQ(app_name_for_bundle_id("ends.with."), "");
  // Pins the table size: adding or removing an app means changing this number too.
  EXPECT_EQ(known_meeting_apps().size(), 24u);
}

// Scripts the log tool and pgrep.
struct ScriptedTools {
  // Holds either way the tool can fail: a ProcessOutput with a non-zero status means it ran and
  // failed, an unexpected string means it never started.
  std::expected<ProcessOutput, std::string> log = ProcessOutput{0, "", ""};
  std::map<std::string, ProcessOutput> pgrep;  // by bundle identifier; missing: status 1
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;

  // The lambda captures `this`, so a test can change `log` and `pgrep` between checks and the next
  // call sees it. In turn this object must stay in place as long as the runner is in use. The
  // time-out is ignored.
  ProcessRunner runner() {
    return [this](const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds) {
      calls.emplace_back(program, args);
      if (program == kSystemLogTool) return log;
      // Any program other than the log tool is taken for pgrep, with the pattern as its last
      // argument; `args` must not be empty.
      auto it = pgrep.find(args.back());
      // The type is spelled out because both returns of the lambda must deduce the same type as
      // `log`.
      return std::expected<ProcessOutput, std::string>(it == pgrep.end() ? ProcessOutput{1, "", ""} : it->second);
    };
  }
};

class SystemLogDetectorTest : public ::testing::Test {
 protected:
  void set_log(std::string out) { tools.log = ProcessOutput{0, std::move(out), ""}; }

  ManualClock clock;
  ScriptedTools tools;
  // Must be declared after `tools`, since its runner points into that object and members are built
  // in declaration order.
  SystemLogMicDetector detector{clock, tools.runner()};
};

TEST_F(SystemLogDetectorTest, RunsTheLogToolByAbsolutePathWithTheAttributionQuery) {
  // Tests that the check gave a result, not that a microphone is in use; the scripted log is still
  // empty here.
  ASSERT_TRUE(detector.check_mic_usage());
  ASSERT_FALSE(tools.calls.empty());
  EXPECT_EQ(tools.calls[0].first, "/usr/bin/log");
  EXPECT_EQ(tools.calls[0].second,
            (Ids{"show", "--last", "10s", "--predicate",
                 "subsystem contains 'controlcenter' AND message contains 'Active activity attributions changed'"}));
}

TEST_F(SystemLogDetectorTest, ReportsKnownAppsAndRemembersThemUntilTheNextAttribution) {
  // Two pids match; the first line, 4242, is the one reported.
  tools.pgrep["us.zoom.xos"] = ProcessOutput{0, "4242\n77\n", ""};
  set_log(attribution(R"(["mic:us.zoom.xos", "mic:com.example.Unknown"])") + "\n");
  auto first = detector.check_mic_usage();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is_in_use);
  EXPECT_EQ(first->using_processes, (std::vector<ProcessInfo>{{4242, "Zoom", std::nullopt}}));
  EXPECT_EQ(first->detected_at, clock.system_now());
  EXPECT_EQ(first->last_checked, first->detected_at);
  // Being the last call, this also shows that the unknown app, listed after Zoom, was not looked
  // up with pgrep.
  EXPECT_EQ(tools.calls.back(), (std::pair<std::string, Ids>{"/usr/bin/pgrep", {"-f", "us.zoom.xos"}}));

  // No attribution line in the last 10 s: the remembered apps again.
  set_log("");
  auto second = detector.check_mic_usage();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->using_processes, first->using_processes);

  // A failing log tool: not in use, memory kept.
  tools.log = ProcessOutput{1, "", "denied \xFF"};
  ScopedLogCapture cap;
  auto failed = detector.check_mic_usage();
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->is_in_use);
  EXPECT_TRUE(failed->using_processes.empty());
  EXPECT_TRUE(cap->contains(LogLevel::Warn,
                            "macOS: System log check failed: Audio device error: Log command failed: denied \xEF\xBF\xBD"))
      << fmt::format("{}", fmt::join(cap->messages(LogLevel::Warn), "\n"));
  set_log("");
  // The output is empty again, so "in use" can come only from memory that the failed check left
  // alone.
  EXPECT_TRUE(detector.check_mic_usage()->is_in_use);

  // The tool cannot be started: also not in use.
  tools.log = std::unexpected(std::string("No such file or directory"));
  EXPECT_FALSE(detector.check_mic_usage()->is_in_use);
  // The memory holds bundle identifiers, not the display names that appear in the results.
  EXPECT_EQ(detector.last_known_apps(), Ids{"us.zoom.xos"});
}

TEST_F(SystemLogDetectorTest, AttributionsWithoutKnownMicUsersClearTheMemory) {
  set_log(attribution(R"(["mic:us.zoom.xos"])"));
  ASSERT_TRUE(detector.check_mic_usage()->is_in_use);
  // Two ways to clear the memory are tried: here a microphone entry that is not in the table,
  // further down a line with camera entries only.
  set_log(attribution(R"(["mic:com.example.Unknown"])"));
  EXPECT_FALSE(detector.check_mic_usage()->is_in_use);
  EXPECT_TRUE(detector.last_known_apps().empty());

  set_log(attribution(R"(["mic:us.zoom.xos"])"));
  ASSERT_TRUE(detector.check_mic_usage()->is_in_use);
  set_log(attribution(R"(["cam:us.zoom.xos"])"));
  EXPECT_FALSE(detector.check_mic_usage()->is_in_use);
  EXPECT_TRUE(detector.last_known_apps().empty());
}

TEST_F(SystemLogDetectorTest, KeepsDuplicatesAndSharedNamesAndTreatsReorderingAsAChange) {
  set_log(attribution(R"(["mic:com.microsoft.teams", "mic:com.microsoft.teams2", "mic:com.microsoft.teams"])"));
  auto state = detector.check_mic_usage();
  ASSERT_TRUE(state);
  // pgrep finds nothing: pid 0, still reported.
  EXPECT_EQ(state->using_processes, (std::vector<ProcessInfo>{{0, "Microsoft Teams", std::nullopt},
                                                              {0, "Microsoft Teams", std::nullopt},
                                                              {0, "Microsoft Teams", std::nullopt}}));

  // Capturing starts after the first check, so the message below must come from the second one.
  // The same three entries in another order count as a change, although the microphone was in use
  // all along.
  ScopedLogCapture cap;
  set_log(attribution(R"(["mic:com.microsoft.teams2", "mic:com.microsoft.teams", "mic:com.microsoft.teams"])"));
  ASSERT_TRUE(detector.check_mic_usage());
  EXPECT_TRUE(cap->contains(LogLevel::Info, "macOS: 🎤 Microphone usage state changed: NOW ACTIVE"));
}

TEST_F(SystemLogDetectorTest, AFreshDetectorWithoutAttributionsReportsFree) {
  set_log("some unrelated line\n");
  auto state = detector.check_mic_usage();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->is_in_use);
  EXPECT_TRUE(state->using_processes.empty());
}

TEST(MicUsageJson, WritesTheRecordsWithTheirFieldNames) {
  const SystemTime t{std::chrono::seconds(1700000000) + std::chrono::nanoseconds(123456789)};
  MicUsageState state{true, {{42, "Zoom", std::nullopt}, {7, "Slack", std::string("/usr/bin/slack")}}, t, t};
  // Compares the exact text: nlohmann::json sorts object keys by name, and a missing path is
  // written as null instead of being left out.
  EXPECT_EQ(json(state).dump(),
            R"({"detected_at":{"nanos_since_epoch":123456789,"secs_since_epoch":1700000000},"is_in_use":true,)"
            R"("last_checked":{"nanos_since_epoch":123456789,"secs_since_epoch":1700000000},"using_processes":[)"
            R"({"executable_path":null,"name":"Zoom","pid":42},{"executable_path":"/usr/bin/slack","name":"Slack","pid":7}]})");
}

TEST(RunProcess, CapturesOutputAndStatusAndKillsAChildPastItsTimeOut) {
  // Exit status 3 is still a successful run for run_process; the caller has to look at
  // exit_status.
  auto ok = run_process("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, std::chrono::milliseconds(5000));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->out, "out\n");
  EXPECT_EQ(ok->err, "err\n");
  EXPECT_EQ(ok->exit_status, 3);

  const auto start = std::chrono::steady_clock::now();
  // A time-out comes back as a value with status -1, not as an error. The 5 s bound, far below the
  // 30 s sleep, shows that the child was not waited for.
  auto slow = run_process("/bin/sleep", {"30"}, std::chrono::milliseconds(200));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->exit_status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A program that cannot be started gives an error, unlike one that timed out.
  EXPECT_FALSE(run_process("/nonexistent/tool", {}, std::chrono::milliseconds(1000)));
}

// ---- Linux classifier ---------------------------------------------------------------------

SourceOutputRecord stream(std::optional<std::string> binary, std::optional<uint32_t> pid) {
  SourceOutputRecord r;
  r.has_client = true;
  r.process_binary = std::move(binary);
  // An application name that matches no known program, so the binary alone decides unless a case
  // overrides it.
  r.app_name = std::string("ALSA plug-in");
  r.pid = pid;
  return r;
}

TEST(LinuxMicClassifier, KeepsKnownProgramsRecordingAMicrophone) {
  constexpr uint32_t kOwnPid = 500;
  // Uses a known binary on purpose: only the monitor flag can cause the skip. The own-process case
  // does the same with "firefox" and pid 500.
  auto monitor = stream("zoom", 10);
  monitor.from_monitor_source = true;
  auto module_stream = stream(std::nullopt, std::nullopt);
  module_stream.has_client = false;
  module_stream.app_name.reset();
  auto by_name = stream(std::nullopt, 40);
  by_name.app_name = "Google Chrome";
  auto by_id = stream(std::nullopt, 41);
  // The name is consulted before the id, so it has to be cleared for the id to count.
  by_id.app_name.reset();
  by_id.app_id = "com.slack.Slack";

  struct Case {
    std::string name;
    std::vector<SourceOutputRecord> outputs;
    std::vector<ProcessInfo> expected;
  };
  // Records merge when pid and program agree: chrome 30 twice gives one, while Discord 31 and
  // discord 32 give two. The latter pair also shows that letter case does not matter.
  const std::vector<Case> cases = {
      {"monitor source skipped", {monitor}, {}},
      {"module stream without an application skipped", {module_stream}, {}},
      {"own process skipped", {stream("firefox", kOwnPid)}, {}},
      {"unknown program ignored", {stream("pacat", 11), stream("parecord", 12)}, {}},
      {"two known programs in stream order",
       {stream("zoom", 20), stream("pacat", 21), stream("firefox-esr", 22)},
       {{20, "Zoom", std::nullopt}, {22, "Firefox", std::nullopt}}},
      {"two streams of one process give one record",
       {stream("chrome", 30), stream("chrome", 30)},
       {{30, "Google Chrome", std::nullopt}}},
      {"two processes of one program give two records",
       {stream("Discord", 31), stream("discord", 32)},
       {{31, "Discord", std::nullopt}, {32, "Discord", std::nullopt}}},
      {"application name, then id, when the binary is missing",
       {by_name, by_id},
       {{40, "Google Chrome", std::nullopt}, {41, "Slack", std::nullopt}}},
      {"missing pid reads as 0", {stream("teams-for-linux", std::nullopt)}, {{0, "Microsoft Teams", std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_source_outputs(c.outputs, kOwnPid), c.expected) << c.name;
}

}  // namespace
}  // namespace pexalo
