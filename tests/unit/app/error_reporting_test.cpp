#include "app/error_reporting.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "base/executor.hpp"
#include "base/log.hpp"
#include "support/loopback_server.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

struct Envelope {
  json header;
  json item;
  json event;
  size_t payload_bytes = 0;
};

Envelope parse_envelope(const std::string& body) {
  Envelope e;
  auto first = body.find('\n');
  auto second = body.find('\n', first + 1);
  e.header = json::parse(body.substr(0, first));
  e.item = json::parse(body.substr(first + 1, second - first - 1));
  std::string payload = body.substr(second + 1);
  if (!payload.empty() && payload.back() == '\n') payload.pop_back();
  e.payload_bytes = payload.size();
  e.event = json::parse(payload);
  return e;
}

// An ingest of the error-reporting service: records every envelope posted to one project.
class Ingest {
 public:
  explicit Ingest(std::string project) : project_(std::move(project)) {
    server.on("POST", path(), [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  }
  std::string path() const { return "/api/" + project_ + "/envelope/"; }
  std::string dsn(std::string key = "pubkey") const {
    return fmt::format("http://{}@127.0.0.1:{}/{}", key, server.port(), project_);
  }
  std::vector<Envelope> envelopes() const {
    std::vector<Envelope> out;
    for (auto& r : server.requests_to(path())) out.push_back(parse_envelope(r.body));
    return out;
  }
  test::LoopbackServer server;

 private:
  std::string project_;
};

class ErrorReportingTest : public ::testing::Test {
 protected:
  void TearDown() override { ErrorReporting::global().shutdown(); }
  ErrorReporting& hub = ErrorReporting::global();
};

TEST(DsnTest, ParsesAndRefuses) {
  struct Valid {
    std::string text;
    Dsn expected;
    std::string envelope_url;
  };
  const std::vector<Valid> valid = {
      {"https://abc@o1.ingest.example/42", {"https", "abc", std::nullopt, "o1.ingest.example", std::nullopt, "", "42"},
       "https://o1.ingest.example/api/42/envelope/"},
      {"http://abc:sec@127.0.0.1:9000/prefix/sub/7",
       {"http", "abc", "sec", "127.0.0.1", 9000, "/prefix/sub", "7"},
       "http://127.0.0.1:9000/prefix/sub/api/7/envelope/"},
      {"https://k@[::1]:8443/3", {"https", "k", std::nullopt, "[::1]", 8443, "", "3"},
       "https://[::1]:8443/api/3/envelope/"},
  };
  for (const auto& v : valid) {
    auto dsn = parse_dsn(v.text);
    ASSERT_TRUE(dsn) << v.text << ": " << dsn.error();
    EXPECT_EQ(*dsn, v.expected) << v.text;
    EXPECT_EQ(dsn->envelope_url(), v.envelope_url);
  }
  // The secret part never travels in the envelope header.
  EXPECT_EQ(parse_dsn("http://abc:sec@127.0.0.1:9000/prefix/sub/7")->to_string(), "http://abc@127.0.0.1:9000/prefix/sub/7");

  const std::vector<std::pair<std::string, std::string>> invalid = {
      {"", "empty DSN"},
      {"not a dsn", "DSN contains whitespace or control characters"},
      {"abc@host/42", "missing scheme"},
      {"ftp://abc@host/42", "unsupported scheme: ftp"},
      {"https://host/42", "missing public key"},
      {"https://@host/42", "missing public key"},
      {"https://abc@/42", "missing host"},
      {"https://abc@host:http/42", "invalid port: http"},
      {"https://abc@host:70000/42", "invalid port: 70000"},
      {"https://abc@host", "missing project id"},
      {"https://abc@host/", "missing project id"},
      {"https://abc@host/project", "invalid project id: project"},
      {"https://abc@host/42?x=1", "unexpected query or fragment"},
  };
  for (const auto& [text, error] : invalid) {
    auto dsn = parse_dsn(text);
    ASSERT_FALSE(dsn) << text;
    EXPECT_EQ(dsn.error(), error) << text;
  }
}

TEST_F(ErrorReportingTest, RejectionsKeepTheCurrentClient) {
  Ingest ingest("42");
  ScopedLogCapture cap;
  auto empty = init_error_reporting_with_dsn("", "1.0.0", "production", "desktop");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Sentry DSN is empty");
  EXPECT_TRUE(cap->contains(LogLevel::Warn, "Sentry DSN is empty, error tracking will be disabled"));
  EXPECT_FALSE(hub.active()) << "no client after an empty DSN";

  ASSERT_TRUE(init_error_reporting_with_dsn(ingest.dsn(), "1.0.0", "production", "desktop"));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Initializing Sentry error tracking..."));
  EXPECT_TRUE(cap->contains(LogLevel::Info, "Sentry initialized successfully"));
  auto client = hub.current_client();

  auto bad = init_error_reporting_with_dsn("https://abc@host/project", "1.0.0", "production", "desktop");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid Sentry DSN: invalid project id: project");
  EXPECT_EQ(hub.current_client(), client);
  EXPECT_FALSE(client->closed());
}

TEST_F(ErrorReportingTest, EventsCarryOptionsScopeAndStack) {
  Ingest ingest("42");
  ASSERT_TRUE(init_error_reporting_with_dsn(ingest.dsn("pubkey"), "pexalo@1.2.3", "staging", "macos-arm"));
  set_user_context(std::nullopt, std::nullopt, "ada@example.com");
  add_report_breadcrumb({.category = "recording", .message = "chunk uploaded", .data = {{"chunk", "3"}}});
  auto id = report_message("capture stalled", ReportLevel::Warning, {{"source", "mic"}});
  ASSERT_TRUE(id);
  ASSERT_TRUE(hub.flush(5s));

  auto requests = ingest.server.requests_to(ingest.path());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].header("X-Sentry-Auth").find("sentry_key=pubkey"), std::string::npos);
  auto env = parse_envelope(requests[0].body);
  EXPECT_EQ(env.header["event_id"], *id);
  EXPECT_EQ(env.header["dsn"], ingest.dsn("pubkey"));
  EXPECT_EQ(env.item["type"], "event");
  EXPECT_EQ(env.item["length"], env.payload_bytes);

  const json& e = env.event;
  EXPECT_EQ(e["event_id"], *id);
  EXPECT_EQ(e["level"], "warning");
  EXPECT_EQ(e["message"]["formatted"], "capture stalled");
  EXPECT_EQ(e["release"], "pexalo@1.2.3");
  EXPECT_EQ(e["environment"], "staging");
  EXPECT_EQ(e["tags"], (json{{"build_target", "macos-arm"}, {"source", "mic"}}));
  EXPECT_EQ(e["user"], (json{{"email", "ada@example.com"}})) << "only the given fields";
  ASSERT_EQ(e["breadcrumbs"]["values"].size(), 1u);
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["message"], "chunk uploaded");
  EXPECT_EQ(e["breadcrumbs"]["values"][0]["data"]["chunk"], "3");
  EXPECT_FALSE(e["threads"]["values"][0]["stacktrace"]["frames"].empty()) << "message events carry a stack";
  EXPECT_FALSE(e.contains("server_name")) << "no personal data by default";
}

TEST_F(ErrorReportingTest, NothingIsKeptOrSentWithoutAClient) {
  set_user_context("u1", "ada", std::nullopt);
  add_report_breadcrumb({.message = "early"});
  EXPECT_FALSE(hub.user());
  EXPECT_FALSE(report_message("dropped"));

  Ingest ingest("42");
  ASSERT_TRUE(init_error_reporting_with_dsn(ingest.dsn(), "1", "dev", "t"));
  for (int i = 0; i < 105; ++i) add_report_breadcrumb({.message = fmt::format("crumb {}", i)});
  set_user_context(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(report_error("CaptureError", "stream lost"));
  ASSERT_TRUE(hub.flush(5s));
  auto envs = ingest.envelopes();
  ASSERT_EQ(envs.size(), 1u);
  const json& e = envs[0].event;
  EXPECT_EQ(e["exception"]["values"][0]["type"], "CaptureError");
  EXPECT_EQ(e["exception"]["values"][0]["value"], "stream lost");
  EXPECT_EQ(e["user"], json::object()) << "the record is set even when every field is absent";
  auto crumbs = e["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u) << "the earliest breadcrumbs give way";
  EXPECT_EQ(crumbs.front()["message"], "crumb 5");
  EXPECT_EQ(crumbs.back()["message"], "crumb 104");
}

TEST_F(ErrorReportingTest, SecondInitReplacesTheClientClosingTheOldOneOffTheCaller) {
  Ingest first("1");
  Ingest second("2");
  // The first ingest holds its answer, so the old client still has an event in flight.
  first.server.on("POST", first.path(), [&](const httplib::Request&, httplib::Response& res) {
    first.server.block_until_released();
    res.status = 200;
  });
  TaskExecutor closer;
  ASSERT_TRUE(init_error_reporting_with_dsn(first.dsn(), "1", "dev", "t", &closer));
  const auto handler_after_first = std::get_terminate();
  EXPECT_TRUE(fault_handler_installed());
  auto old_client = hub.current_client();
  ASSERT_TRUE(report_message("to the first"));
  ASSERT_TRUE(first.server.wait_for_requests(first.path(), 1));

  ASSERT_TRUE(init_error_reporting_with_dsn(second.dsn(), "2", "dev", "t", &closer));
  // init returned although the old client's event is still held by its ingest.
  EXPECT_FALSE(old_client->closed());
  EXPECT_NE(hub.current_client(), old_client);
  EXPECT_EQ(std::get_terminate(), handler_after_first) << "the fault handler is installed once";
  EXPECT_FALSE(install_fault_handler());

  first.server.release();
  for (int i = 0; i < 500 && !old_client->closed(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(old_client->closed());
  EXPECT_EQ(old_client->sent_count(), 1u) << "the old client sent what it held before closing";

  ASSERT_TRUE(report_message("to the second"));
  ASSERT_TRUE(hub.flush(5s));
  ASSERT_EQ(second.envelopes().size(), 1u);
  EXPECT_EQ(second.envelopes()[0].event["message"]["formatted"], "to the second");
  EXPECT_EQ(first.envelopes().size(), 1u);
}

TEST_F(ErrorReportingTest, TerminateIsReportedThroughTheCurrentClientThenChained) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Ingest first("1");
  Ingest second("2");
  ASSERT_TRUE(init_error_reporting_with_dsn(first.dsn(), "1", "dev", "t"));
  ASSERT_TRUE(init_error_reporting_with_dsn(second.dsn(), "2", "dev", "t"));
  // The handler the fault handler replaced (the runtime's) still runs after the report.
  EXPECT_DEATH(
      {
        try {
          throw std::runtime_error("boom");
        } catch (...) {
          std::terminate();
        }
      },
      "terminate called after throwing an instance of 'std::runtime_error'");
  ASSERT_TRUE(second.server.wait_for_requests(second.path(), 1));
  auto envs = second.envelopes();
  ASSERT_EQ(envs.size(), 1u) << "one report, not one per installation";
  const json& value = envs[0].event["exception"]["values"][0];
  EXPECT_EQ(envs[0].event["level"], "fatal");
  EXPECT_EQ(value["type"], "std::runtime_error");
  EXPECT_EQ(value["value"], "boom");
  EXPECT_EQ(value["mechanism"], (json{{"type", "terminate"}, {"handled", false}}));
  EXPECT_FALSE(value["stacktrace"]["frames"].empty());
  EXPECT_TRUE(first.envelopes().empty());
}

TEST_F(ErrorReportingTest, AnExceptionThatEndsATaskIsReported) {
  Ingest ingest("42");
  ASSERT_TRUE(init_error_reporting_with_dsn(ingest.dsn(), "1", "dev", "t"));
  ScopedLogCapture cap;
  {
    TaskExecutor executor;
    executor.spawn([] { throw std::logic_error("task broke"); }, "chunk-sender").wait();
  }
  ASSERT_TRUE(ingest.server.wait_for_requests(ingest.path(), 1));
  const json e = ingest.envelopes()[0].event;
  EXPECT_EQ(e["exception"]["values"][0]["value"], "task broke");
  EXPECT_EQ(e["exception"]["values"][0]["mechanism"]["type"], "task");
  EXPECT_EQ(e["tags"]["fault_context"], "chunk-sender");
  // The worker still logs the exception after the report.
  EXPECT_TRUE(cap->contains(LogLevel::Error, "task chunk-sender ended with an exception: task broke"));
}

}  // namespace
}  // namespace pexalo
