/*
 * Exercises TranscriptionService over real HTTP, with a scripted server on one side and a stepped
 * clock, a fake token source and a recording client on the other. The fixture tests set the
 * answers for a method and path, call the service, and then compare the result with the requests
 * seen, the back-off sleeps and the captured log. The service gets its address through a lambda
 * over the fixture's base_url, so assigning that string redirects the next call. The sample
 * conversion is tested apart, without the fixture. Answers must be scripted before the call that
 * consumes them.
 */
#include "services/upload/transcription_service.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "services/upload/upload_errors.hpp"
#include "support/scripted_http_server.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartPath = "/api/meetings/start-stream/";

// Holds either a token, no token or a load failure, and counts the loads. The mutex covers both
// the value and the counter, so a test may change the record while the service reads it from
// another thread.
class FakeUserTokens final : public UserTokenSource {
 public:
  explicit FakeUserTokens(std::optional<std::string> token) : value_(std::move(token)) {}
  // The interface makes this method const, which is why the mutex and the counter are mutable. A
  // load that returns a failure or an empty token still counts as a read.
  std::expected<std::optional<std::string>, AppError> load_user_token() const override {
    std::lock_guard lock(mutex_);
    ++reads_;
    return value_;
  }
  void set(std::expected<std::optional<std::string>, AppError> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  std::expected<std::optional<std::string>, AppError> value_;
  mutable int reads_ = 0;
};

// The real client, with every request it was given kept, and optionally a shorter time-out so
// that a real transport time-out happens quickly.
class ObservedHttpClient final : public HttpClient {
 public:
  // Records the request as the service built it, before the cap is applied. A test can therefore
  // check the chosen time-out through sent() even when the transfer itself ran with a shorter one.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const override {
    {
      // The lock ends with this block. Holding it during the transfer would make sent() wait for
      // the network.
      std::lock_guard lock(mutex_);
      sent_.push_back(request);
    }
    HttpRequest actual = request;
    // The cap replaces the time-out and takes no minimum, so a cap longer than the request's own
    // value would lengthen it.
    if (timeout_cap_) actual.timeout = *timeout_cap_;
    // The qualified name calls the base implementation; a plain send would come back to this
    // override and recurse without end.
    return HttpClient::send(actual);
  }
  std::vector<HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Written without the mutex, so call it only while no send is running on another thread.
  void cap_timeout(std::chrono::milliseconds cap) { timeout_cap_ = cap; }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<HttpRequest> sent_;
  std::optional<std::chrono::milliseconds> timeout_cap_;
};

// Turns whole seconds into the clock's Duration type, so that expected back-offs can be compared
// directly with clock.sleeps(). Pointers to seconds are not Durations, so the braces select the
// iterator-range constructor and convert element by element.
std::vector<Duration> waits(std::initializer_list<std::chrono::seconds> s) { return {s.begin(), s.end()}; }

class TranscriptionServiceTest : public ::testing::Test {
 protected:
  // Nothing in these tests moves the clock by hand, so auto-advance has to be on before a retry
  // sleeps on it.
  TranscriptionServiceTest() { clock.set_auto_advance(true); }

  // Declaration order matters from here on: base_url is read from server, and service is built
  // from http, tokens, base_url and clock. Members are destroyed in reverse, so the service goes
  // before everything it refers to.
  ScopedLogCapture logs;
  ScriptedHttpServer server;
  ManualClock clock;
  std::shared_ptr<FakeUserTokens> tokens = std::make_shared<FakeUserTokens>("tok-123");
  std::shared_ptr<ObservedHttpClient> http = std::make_shared<ObservedHttpClient>();
  std::string base_url = server.base_url();
  // The lambda captures this rather than a copy of the string, which is what lets a test switch
  // servers after the service exists.
  TranscriptionService service{http, tokens, [this] { return base_url; }, clock};
};

// The scale is 32767 on both sides, so -32768 does not occur: -1.0 gives -32767. Fractions are cut
// toward zero: 0.25 * 32767 = 8191.75 gives 8191, and -0.5 * 32767 = -16383.5 gives -16383, where
// rounding down would give -16384. Values beyond the range, infinities included, are clamped, and
// NaN ends at the lower limit.
TEST(PcmConversion, ClampsScalesAndTruncatesLittleEndian) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    int16_t out;
  } cases[] = {
      {1.0f, 32767},   {-1.0f, -32767}, {0.5f, 16383},  {-0.5f, -16383},  {0.0f, 0},       {-0.0f, 0},
      {0.25f, 8191},   {-0.25f, -8191}, {1.5f, 32767},  {-7.0f, -32767},  {inf, 32767},    {-inf, -32767},
      {std::numeric_limits<float>::quiet_NaN(), -32767},
  };
  std::vector<float> in;
  for (auto& c : cases) in.push_back(c.in);
  const std::string pcm = samples_to_pcm16le(in);
  ASSERT_EQ(pcm.size(), in.size() * 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The cast to an unsigned byte comes first because char may be signed; a byte of 0x80 or more
    // would otherwise be sign-extended and spoil the OR below.
    const auto lo = static_cast<uint8_t>(pcm[2 * i]);
    const auto hi = static_cast<uint8_t>(pcm[2 * i + 1]);
    // For -32767 the bytes are 0x01 and 0x80, which join to 0x8001, or 32769 as an int; the cast
    // to int16_t wraps that back to -32767.
    EXPECT_EQ(static_cast<int16_t>(lo | (hi << 8)), cases[i].out) << "sample " << cases[i].in;
  }
  EXPECT_EQ(static_cast<uint8_t>(pcm[0]), 0xFF);  // 32767, low byte first
  EXPECT_EQ(static_cast<uint8_t>(pcm[1]), 0x7F);
  EXPECT_TRUE(samples_to_pcm16le({}).empty());
}

TEST_F(TranscriptionServiceTest, StartSessionSendsTheRequestAndReturnsTheId) {
  server.script("POST", kStartPath, {{201, R"({"transcription_id":"abc-123","status":"ready"})"}});

  auto id = service.start_session();

  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "abc-123");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, kStartPath);
  EXPECT_EQ(reqs[0].header("Authorization"), "Token tok-123");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].has_header("Expect"));
  EXPECT_EQ(nlohmann::json::parse(reqs[0].body), (nlohmann::json{{"stream_source", "desktop_recording"}}));
  // The time-out does not travel in the request, so it is read from the client's record and not
  // from the server's.
  EXPECT_EQ(http->sent().at(0).timeout, std::chrono::milliseconds(30s));
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "✅ Transcription session started successfully with ID: abc-123"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Transcription session response status: 201 Created"));
  // Looks through records of all levels, because the token must not reach the log in any message,
  // success lines included.
  for (const auto& r : logs->records()) EXPECT_EQ(r.message.find("tok-123"), std::string::npos) << r.message;
}

TEST_F(TranscriptionServiceTest, StartSessionRetriesEveryStatusFourTimes) {
  // The empty list means there are no one-off answers, so the last argument answers all the
  // requests. The body carries a usable id to show that a failing status is rejected whatever the
  // body says.
  server.script("POST", kStartPath, {}, {404, R"({"transcription_id":"never"})"});

  auto id = service.start_session();

  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().display(),
            "Transcription error: Failed to start session after 4 attempts, final status: 404 Not Found");
  EXPECT_EQ(server.requests().size(), 4u);
  // Four attempts have three gaps between them, doubling from one second. No sleep follows the
  // last failure.
  EXPECT_EQ(clock.sleeps(), waits({1s, 2s, 4s}));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Transcription session failed with status 404 Not Found on attempt 4"));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Waiting 4000ms before retry attempt 4"));
}

TEST_F(TranscriptionServiceTest, StartSessionAnswerWithoutAUsableIdFailsTheAttempt) {
  // The id later becomes a path segment, so a slash, a dot-dot or an embedded NUL is refused along
  // with missing, empty and non-string values. A repeated key is refused too, although a parser
  // that keeps one of the two values would accept it.
  const char* bad_answers[] = {
      R"({"other":"x"})",
      R"({"transcription_id":""})",
      R"({"transcription_id":"a","transcription_id":"b"})",
      R"({"transcription_id":"a/b"})",
      R"({"transcription_id":".."})",
      R"({"transcription_id":"a\u0000b"})",
      R"({"transcription_id":7})",
      R"(["abc"])",
      "not json",
  };
  for (const char* bad : bad_answers) {
    SCOPED_TRACE(bad);
    server.clear_requests();
    // The error count below is per answer, so lines from the previous round have to go first.
    logs.sink().clear();
    // A new clock and service for each answer keep the sleep list down to this round's single
    // one-second wait.
    ManualClock local_clock;
    local_clock.set_auto_advance(true);
    TranscriptionService svc{http, tokens, [this] { return base_url; }, local_clock};
    // The bad answer is given once and the good one after it, so success must come from exactly
    // the second request.
    server.script("POST", kStartPath, {{200, bad}}, {200, R"({"transcription_id":"good"})"});

    auto id = svc.start_session();

    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(*id, "good");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(local_clock.sleeps(), waits({1s}));
    auto errors = logs->messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Failed to parse start stream response on attempt 1: ")) << errors[0];
  }
}

TEST_F(TranscriptionServiceTest, StartSessionGivesUpAfterFourUnusableAnswers) {
  server.script("POST", kStartPath, {}, {200, R"({"transcription_id":""})"});

  auto id = service.start_session();

  ASSERT_FALSE(id);
  // After the last attempt the error names the kind of failure that ended it: parsing here, a
  // status or the network in the neighbouring tests. payload() is the text without the
  // "Transcription error: " prefix that display() adds.
  EXPECT_TRUE(id.error().payload().starts_with("Failed to parse response after 4 attempts: ")) << id.error().payload();
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(clock.sleeps(), waits({1s, 2s, 4s}));
}

TEST_F(TranscriptionServiceTest, StartSessionTransportFailureIsRetriedAndTransient) {
  base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());

  auto id = service.start_session();

  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().payload().starts_with("Network error after 4 attempts: ")) << id.error().payload();
  // No server is listening to count these attempts, so the client's own record is used.
  EXPECT_EQ(http->sent().size(), 4u);
  EXPECT_EQ(clock.sleeps(), waits({1s, 2s, 4s}));
  EXPECT_TRUE(is_transient_error(id.error()));
}

TEST_F(TranscriptionServiceTest, NoTokenOrUnreadableRecordSendsNothing) {
  // The two ways to be without a token give different texts. A load failure keeps the store's full
  // display text, so its own "Store error: " prefix appears inside the payload.
  const struct {
    std::expected<std::optional<std::string>, AppError> record;
    std::string payload;
  } cases[] = {
      {std::optional<std::string>{}, "No user token available"},
      {std::unexpected(AppError::store("cannot open pexalo_auth.json")),
       "Failed to load auth data: Store error: cannot open pexalo_auth.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    tokens->set(c.record);
    const std::vector<float> samples{0.1f, 0.2f};
    // start_session returns a string where the others return nothing; the lambda drops the value
    // so that all four results fit one array.
    const std::expected<void, AppError> results[] = {
        [&]() -> std::expected<void, AppError> {
          auto id = service.start_session();
          if (!id) return std::unexpected(id.error());
          return {};
        }(),
        service.send_chunk(samples, "abc"),
        service.process_audio("abc"),
        service.discard_transcription("abc"),
    };
    for (const auto& r : results) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), AppError::transcription(c.payload));
    }
  }
  // Checked after both rounds, so eight calls together sent no request and caused no back-off.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_TRUE(logs->contains(LogLevel::Error, "No user token available for transcription session"));
  EXPECT_TRUE(logs->contains(LogLevel::Error,
                             "Failed to load auth data for transcription session: Store error: cannot open "
                             "pexalo_auth.json"));
}

TEST_F(TranscriptionServiceTest, TokenAndAddressAreReadAtEveryCall) {
  ScriptedHttpServer second;
  server.script("POST", kStartPath, {}, {200, R"({"transcription_id":"one"})"});
  // The path is appended to the address unchanged: a trailing slash doubles.
  second.script("POST", "/" + std::string(kStartPath), {}, {200, R"({"transcription_id":"two"})"});

  EXPECT_EQ(service.start_session().value_or(""), "one");
  tokens->set(std::optional<std::string>("tok-new"));
  base_url = second.base_url() + "/";
  EXPECT_EQ(service.start_session().value_or(""), "two");

  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Token tok-123");
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0].header("Authorization"), "Token tok-new");
  // Two calls, two reads: the token is loaded once per call and not kept from the first.
  EXPECT_EQ(tokens->reads(), 2);
}

TEST_F(TranscriptionServiceTest, SendChunkUploadsOnePcmPart) {
  const std::string path = "/api/meetings/abc-123/stream-chunk/";
  // The answer body is not JSON, so the upload can succeed only if the status alone decides.
  server.script("PATCH", path, {}, {200, "ignored, not JSON"});
  const std::vector<float> samples{0.5f, -1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};

  ASSERT_TRUE(service.send_chunk(samples, "abc-123"));
  ASSERT_TRUE(service.send_chunk({}, "abc-123"));

  auto reqs = server.requests_to("PATCH", path);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Token tok-123");
  EXPECT_TRUE(reqs[0].header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
  EXPECT_FALSE(reqs[0].has_header("Expect"));
  ASSERT_EQ(reqs[0].parts.size(), 1u);
  const RecordedPart& part = reqs[0].parts[0];
  EXPECT_EQ(part.name, "audio");
  EXPECT_EQ(part.file_name, "audio.raw");
  EXPECT_EQ(part.content_type, "audio/x-raw");
  // Same conversion as in the PCM test: NaN becomes -32767 and 2.0 is clamped to 32767. Five
  // samples at two bytes each make the ten bytes checked next.
  EXPECT_EQ(part.pcm16le_samples(), (std::vector<int16_t>{16383, -32767, 32767, -32767, 32767}));
  EXPECT_EQ(part.data.size(), 10u);
  ASSERT_EQ(reqs[1].parts.size(), 1u);  // an empty chunk is still one "audio" part
  EXPECT_EQ(reqs[1].parts[0].name, "audio");
  EXPECT_TRUE(reqs[1].parts[0].data.empty());
  // Uploads get 300 seconds, ten times the limit for starting a session.
  EXPECT_EQ(http->sent().at(0).timeout, std::chrono::milliseconds(300s));
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(TranscriptionServiceTest, SendChunkAttemptsByStatus) {
  const std::string path = "/api/meetings/abc/stream-chunk/";
  // Only 400, 404, 410 and 422 stop the upload at once; the other failing statuses listed use all
  // four attempts. For {503, 500, 204} two failures cost 1 s and 2 s before the third request
  // succeeds. For {500, 404} the permanent status ends the loop on the second request, after a
  // single sleep.
  const struct {
    std::vector<int> statuses;  // answers in order; the last one repeats
    size_t requests;
    std::vector<Duration> sleeps;
    std::optional<std::string> error;
  } cases[] = {
      {{404}, 1, {}, "Failed to send audio chunk, status: 404 Not Found"},
      {{400}, 1, {}, "Failed to send audio chunk, status: 400 Bad Request"},
      {{410}, 1, {}, "Failed to send audio chunk, status: 410 Gone"},
      {{422}, 1, {}, "Failed to send audio chunk, status: 422 Unprocessable Entity"},
      {{503}, 4, waits({1s, 2s, 4s}), "Failed to send audio chunk, status: 503 Service Unavailable"},
      {{401}, 4, waits({1s, 2s, 4s}), "Failed to send audio chunk, status: 401 Unauthorized"},
      {{429}, 4, waits({1s, 2s, 4s}), "Failed to send audio chunk, status: 429 Too Many Requests"},
      {{418}, 4, waits({1s, 2s, 4s}), "Failed to send audio chunk, status: 418 <unknown status code>"},
      {{503, 500, 204}, 3, waits({1s, 2s}), std::nullopt},
      {{500, 404}, 2, waits({1s}), "Failed to send audio chunk, status: 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statuses.front());
    server.clear_requests();
    ManualClock local_clock;
    local_clock.set_auto_advance(true);
    TranscriptionService svc{http, tokens, [this] { return base_url; }, local_clock};
    std::vector<ScriptedResponse> in_order;
    for (int s : c.statuses) in_order.push_back({s, "{}"});
    // The last status is also the repeating answer, so a one-element row such as {503} can feed
    // four attempts, and an unexpected extra request still gets an answer and shows up in the
    // count.
    server.script("PATCH", path, in_order, in_order.back());

    auto sent = svc.send_chunk(std::vector<float>(16, 0.25f), "abc");

    EXPECT_EQ(server.requests_to("PATCH", path).size(), c.requests);
    EXPECT_EQ(local_clock.sleeps(), c.sleeps);
    if (c.error) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error(), AppError::transcription(*c.error));
    } else {
      EXPECT_TRUE(sent);
    }
  }
  EXPECT_TRUE(logs->contains(LogLevel::Warn, "Permanent client status 404 Not Found, not retrying this upload"));
  EXPECT_TRUE(logs->contains(LogLevel::Error, "All 4 attempts failed, giving up"));
}

TEST_F(TranscriptionServiceTest, SendChunkTransportFailuresAreTransient) {
  const std::vector<float> samples(8, 0.1f);

  // Refused connection.
  base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
  auto refused = service.send_chunk(samples, "abc");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().payload().starts_with("Request failed: ")) << refused.error().payload();
  // This count and the sleeps must be checked before the second half, because both lists keep
  // growing.
  EXPECT_EQ(http->sent().size(), 4u);
  EXPECT_EQ(clock.sleeps(), waits({1s, 2s, 4s}));

  // Time-out: the server answers later than the (shortened) request time-out.
  base_url = server.base_url();
  http->cap_timeout(150ms);
  // The server waits 10 s against a cap of 150 ms, so the attempts end by time-out, not by the 200
  // answer.
  server.script("PATCH", "/api/meetings/abc/stream-chunk/", {}, {200, "", "text/plain", 10s});
  auto timed_out = service.send_chunk(samples, "abc");
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().payload().starts_with("Request failed: ")) << timed_out.error().payload();

  for (const AppError& e : {refused.error(), timed_out.error()}) {
    SCOPED_TRACE(e.display());
    // The uploads above may have logged warnings of their own; clearing leaves just those of the
    // classifiers.
    logs.sink().clear();
    EXPECT_TRUE(is_transient_error(e));
    EXPECT_TRUE(should_retry_error(e));
    EXPECT_FALSE(is_client_error(e));
    EXPECT_TRUE(logs->messages(LogLevel::Warn).empty());  // recognised, not "unknown class"
  }
}

TEST_F(TranscriptionServiceTest, IdsArePercentEncodedPathSegments) {
  // Answers requests that have no script, so the paths can be inspected afterwards without being
  // known to the server beforehand.
  server.set_fallback({200, ""});
  ASSERT_TRUE(service.send_chunk(std::vector<float>{0.0f}, "a b?c#d"));
  ASSERT_TRUE(service.send_chunk(std::vector<float>{0.0f}, ".."));
  ASSERT_TRUE(service.process_audio("x/y"));
  ASSERT_TRUE(service.discard_transcription("."));

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].path, "/api/meetings/a%20b%3Fc%23d/stream-chunk/");
  EXPECT_EQ(reqs[0].target, reqs[0].path);  // no query
  // Dots are normally left unencoded in a path, but a bare ".." segment could be resolved on the
  // way, turning /api/meetings/../stream-chunk/ into /api/stream-chunk/.
  EXPECT_EQ(reqs[1].path, "/api/meetings/%2E%2E/stream-chunk/");
  EXPECT_EQ(reqs[2].path, "/api/meetings/x%2Fy/process-audio/");
  EXPECT_EQ(reqs[3].path, "/api/meetings/%2E/");
}

TEST_F(TranscriptionServiceTest, ProcessAudioAndDiscardMakeOneAttempt) {
  // One row per operation, run through the same sequence. The braces in status_text are filled
  // with the status at run time, while transport_prefix covers only the start, since the middle of
  // a transport message varies.
  struct Op {
    const char* method;
    std::string path;
    std::chrono::milliseconds timeout;
    std::function<std::expected<void, AppError>()> call;
    std::string status_text;
    std::string transport_prefix;
    std::string success_line;
  };
  const Op ops[] = {
      {"PATCH", "/api/meetings/m1/process-audio/", 300s, [&] { return service.process_audio("m1"); },
       "Failed to finalize recording (status: {}). Please check your connection and try again.",
       "Failed to finalize recording: ", "Audio processing completed successfully"},
      {"DELETE", "/api/meetings/m1/", 30s, [&] { return service.discard_transcription("m1"); },
       "Failed to discard recording (status: {}). Please check your connection and try again.",
       "Failed to discard recording: ", "Transcription discarded successfully"},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.method);
    // The previous round left the address on a closed port.
    base_url = server.base_url();
    server.clear_requests();
    // The client's record cannot be cleared, so the round is measured as a difference.
    const size_t sent_before = http->sent().size();
    // Used up in order by the three calls that follow. The fourth call goes to a closed port,
    // which is why the server sees three requests and the client four.
    server.script(op.method, op.path, {{204, ""}, {404, "{}"}, {500, "{}"}});

    EXPECT_TRUE(op.call());
    EXPECT_TRUE(logs->contains(LogLevel::Info, op.success_line));

    auto not_found = op.call();
    ASSERT_FALSE(not_found);
    const std::string expected_404 = fmt::format(fmt::runtime(op.status_text), "404 Not Found");
    EXPECT_EQ(not_found.error(), AppError::transcription(expected_404));
    EXPECT_TRUE(logs->contains(LogLevel::Error, expected_404));
    // The three failures share the same closing advice, yet only the 404 counts as a client error;
    // the 500 and the transport failure do not.
    EXPECT_TRUE(is_client_error(not_found.error()));

    auto server_error = op.call();
    ASSERT_FALSE(server_error);
    EXPECT_FALSE(is_client_error(server_error.error()));

    base_url = "http://127.0.0.1:" + std::to_string(unused_loopback_port());
    auto down = op.call();
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().payload().starts_with(op.transport_prefix)) << down.error().payload();
    EXPECT_TRUE(down.error().payload().ends_with(". Please check your connection and try again."));
    EXPECT_FALSE(is_client_error(down.error()));

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);  // no retries
    for (const auto& r : reqs) {
      EXPECT_EQ(r.method, op.method);
      EXPECT_EQ(r.path, op.path);
      EXPECT_EQ(r.header("Authorization"), "Token tok-123");
      EXPECT_TRUE(r.body.empty());
      EXPECT_TRUE(r.parts.empty());
    }
    auto sent = http->sent();
    ASSERT_EQ(sent.size(), sent_before + 4);
    EXPECT_EQ(sent.back().timeout, op.timeout);
  }
  EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace pexalo
