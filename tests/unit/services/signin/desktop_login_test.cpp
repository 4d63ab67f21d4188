// The desktop login flow against the local stand-in service (a node child process) through the
// real HTTP client.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/settings_store.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "services/signin/auth_service.hpp"
#include "services/signin/desktop_login.hpp"
#include "standin_process.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Strict reading of the answers (no service needed)

struct AnswerCase {
  // Used as the test's name, so letters, digits and underscores only. Both suites below share this
  // struct, and names must be unique within each.
  const char* name;
  const char* body;
  bool ok;
  // Matters for refused rows alone; left empty there, it would match any error text.
  const char* error_part = "";
};

class StatusAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(StatusAnswers, AreReadStrictly) {
  const auto& c = GetParam();
  auto status = decode_auth_status(c.body);
  // Compares in both directions, so an answer accepted by mistake fails too. The message asks for
  // the error only when there is one, since reading the error of a successful result is undefined.
  ASSERT_EQ(status.has_value(), c.ok) << (status ? "" : status.error());
  if (!c.ok) {
    EXPECT_NE(status.error().find(c.error_part), std::string::npos) << status.error();
  }
}

// Only `status` is required, and unknown keys are skipped. A key repeated at the top level is
// refused, because a parser that keeps the last value would turn "completed" into "pending"
// without notice; a repeat inside the user record is accepted. White space may follow the object,
// but no other text.
INSTANTIATE_TEST_SUITE_P(
    AuthStatus, StatusAnswers,
    ::testing::Values(AnswerCase{"minimal", R"({"status":"pending"})", true},
                      AnswerCase{"extra_keys_and_white_space", " {\"status\":\"pending\",\"x\":[1,{}]} \r\n", true},
                      AnswerCase{"nested_repeat_is_not_a_top_level_repeat",
                                 R"({"status":"completed","user_token":"t","user":{"a":1,"a":2}})", true},
                      AnswerCase{"empty_body", "", false, "expected struct AuthStatus"},
                      AnswerCase{"not_json", "<html>Bad gateway</html>", false, "invalid JSON"},
                      AnswerCase{"array", "[]", false, "expected struct AuthStatus"},
                      AnswerCase{"null", "null", false, "expected struct AuthStatus"},
                      AnswerCase{"missing_status", R"({"user_token":"t"})", false, "missing field `status`"},
                      AnswerCase{"status_not_a_string", R"({"status":1})", false, "expected a string"},
                      AnswerCase{"status_null", R"({"status":null})", false, "expected a string"},
                      AnswerCase{"user_token_wrong_type", R"({"status":"completed","user_token":5})", false,
                                 "expected a string"},
                      AnswerCase{"repeated_key", R"({"status":"completed","status":"pending"})", false,
                                 "duplicate field `status`"},
                      AnswerCase{"trailing_text", R"({"status":"pending"} x)", false, "invalid JSON"},
                      AnswerCase{"two_objects", R"({"status":"pending"}{})", false, "invalid JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

class RequestAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(RequestAnswers, AreReadStrictly) {
  const auto& c = GetParam();
  auto request = decode_auth_request(c.body);
  ASSERT_EQ(request.has_value(), c.ok) << (request ? "" : request.error());
  if (!c.ok) {
    EXPECT_NE(request.error().find(c.error_part), std::string::npos) << request.error();
  }
}

// The lifetime has to fit an unsigned 32-bit integer: 4294967295 is the largest accepted, and
// 4294967296 is refused rather than wrapped to 0. Negative, fractional and quoted numbers are
// refused as well, not converted.
INSTANTIATE_TEST_SUITE_P(
    AuthRequest, RequestAnswers,
    ::testing::Values(
        AnswerCase{"largest_lifetime", R"({"desktop_auth_token":"d","auth_url":"u","expires_in":4294967295})", true},
        AnswerCase{"zero_lifetime_extra_key", R"({"desktop_auth_token":"d","auth_url":"u","expires_in":0,"x":1})",
                   true},
        AnswerCase{"lifetime_too_large", R"({"desktop_auth_token":"d","auth_url":"u","expires_in":4294967296})",
                   false, "u32"},
        AnswerCase{"negative_lifetime", R"({"desktop_auth_token":"d","auth_url":"u","expires_in":-1})", false, "u32"},
        AnswerCase{"fractional_lifetime", R"({"desktop_auth_token":"d","auth_url":"u","expires_in":600.5})", false,
                   "u32"},
        AnswerCase{"lifetime_as_text", R"({"desktop_auth_token":"d","auth_url":"u","expires_in":"600"})", false,
                   "u32"},
        AnswerCase{"missing_auth_url", R"({"desktop_auth_token":"d","expires_in":600})", false,
                   "missing field `auth_url`"},
        AnswerCase{"auth_url_null", R"({"desktop_auth_token":"d","auth_url":null,"expires_in":600})", false,
                   "expected a string"},
        AnswerCase{"string_body", R"("d")", false, "expected struct AuthRequest"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopLoginRecords, AreWrittenWithEveryKey) {
  // Compared as text, because dump() writes keys in sorted order and absent fields must appear as
  // null instead of being left out.
  EXPECT_EQ(to_json(AuthStatus{"pending", std::nullopt, std::nullopt}).dump(),
            R"({"status":"pending","user":null,"user_token":null})");
  EXPECT_EQ(to_json(AuthStatus{"completed", "t", json{{"id", 1}}}),
            json::parse(R"({"status":"completed","user_token":"t","user":{"id":1}})"));
  EXPECT_EQ(to_json(AuthRequest{"d", "u", 600}), json::parse(R"({"desktop_auth_token":"d","auth_url":"u","expires_in":600})"));
  // The quote inside the token must come out escaped, which plain joining of strings would not do.
  EXPECT_EQ(auth_status_request_body("a\"b"), R"({"desktop_auth_token":"a\"b"})");
}

// ---------------------------------------------------------------------------------------------
// Against the stand-in

// The real client, keeping every request it was given.
class ObservedHttpClient final : public HttpClient {
 public:
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const override {
    {
      // The lock covers the recording alone and ends before the network call, so sent() does not
      // wait for a slow answer. Recording first also means that a request which later fails is
      // still counted.
      std::lock_guard lock(mutex_);
      sent_.push_back(request);
    }
    return HttpClient::send(request);
  }
  // Returns a copy, so a caller can go through the list while another thread is sending.
  std::vector<HttpRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  // Mutable, as is the mutex, because the overridden send() is const and still has to record.
  mutable std::vector<HttpRequest> sent_;
};

class DesktopLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standin_ = new test::StandinProcess(); }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }

  void SetUp() override {
    // A machine without node skips the tests, and any other start problem fails them. Both macros
    // return from SetUp, and the test body is then not run.
    if (!standin_->running()) {
      if (standin_->error() == "node could not be started") GTEST_SKIP() << "node is not installed";
      FAIL() << standin_->error();
    }
    // Clears what the previous test left in the shared process: tokens, scripted answers and
    // counted requests.
    standin_->control("reset");
    set_base(standin_->api_url());
    // The address is passed as a function, not a string, so a later set_base() takes effect on the
    // next call. The record file sits directly in the temporary directory, and the new registry
    // keeps tests from sharing a store.
    auth = std::make_shared<AuthService>(std::make_shared<StoreRegistry>(), tmp.path() / "pexalo_auth.json", http,
                                         [this] {
                                           std::lock_guard lock(base_mutex);
                                           return base;
                                         });
  }

  void set_base(std::string url) {
    // The service may read the address on another thread, as in the late-approval test, so reading
    // and writing both take the lock.
    std::lock_guard lock(base_mutex);
    base = std::move(url);
  }

  test::StandinProcess& standin() { return *standin_; }

  // value() throws when the record cannot be loaded, which fails the test at that point.
  StoredAuthData record() { return auth->load_auth_data().value(); }

  // A desktop request that must succeed; answers its token.
  std::string request_token() {
    auto request = auth->request_desktop_auth();
    // A method that returns a value cannot use ASSERT, so a failure is recorded and an empty token
    // is returned.
    EXPECT_TRUE(request.has_value()) << (request ? "" : request.error().display());
    return request ? request->desktop_auth_token : std::string();
  }

  // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite. It is static
  // because those functions run without a fixture object.
  static inline test::StandinProcess* standin_ = nullptr;
  TempDir tmp;
  ScopedLogCapture logs;
  std::shared_ptr<ObservedHttpClient> http = std::make_shared<ObservedHttpClient>();
  std::mutex base_mutex;
  std::string base;
  std::shared_ptr<AuthService> auth;
};

TEST_F(DesktopLoginTest, DesktopRequestStoresAFreshRecordWithOnlyTheToken) {
  // Every field is filled beforehand, the marker included, so the check below proves that a new
  // request replaces the whole record and does not merge into it.
  ASSERT_TRUE(auth->store_auth_data({"earlier", "user-tok", json{{"id", 1}}, true}).has_value());
  auto request = auth->request_desktop_auth();
  ASSERT_TRUE(request.has_value()) << request.error().display();
  EXPECT_FALSE(request->desktop_auth_token.empty());
  EXPECT_EQ(request->expires_in, 600u);
  EXPECT_EQ(request->auth_url, standin().web_url() + "/auth/desktop?code=" + request->desktop_auth_token);
  EXPECT_EQ(record(), (StoredAuthData{request->desktop_auth_token, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(auth->is_authenticated());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Requesting desktop authentication..."));
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Desktop auth request successful"));

  const auto sent = http->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, standin().api_url() + "/api/auth/desktop-request/");
  // The whole list is compared, so this also shows that the request carries no Authorization
  // header although a user token was stored.
  EXPECT_EQ(sent[0].headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(sent[0].timeout, std::chrono::milliseconds(30000));
}

// Completion adds the user token and user to the existing record. The desktop token and the marker
// set in between have to survive, unlike with a new desktop request, which resets everything.
TEST_F(DesktopLoginTest, StatusPendingThenCompletedStoresTheUserTokenAndUser) {
  const auto token = request_token();
  auto pending = auth->check_auth_status();
  ASSERT_TRUE(pending.has_value()) << pending.error().display();
  EXPECT_EQ(*pending, (AuthStatus{"pending", std::nullopt, std::nullopt}));
  EXPECT_EQ(record().auth_token, token);
  EXPECT_FALSE(auth->is_authenticated());

  ASSERT_TRUE(auth->mark_autostart_enabled_for_user().has_value());  // kept through the completion
  // Plays the part of the user approving in the browser. The answer contains the user token and
  // user that the next check should receive.
  const json approved = standin().control("approve", {{"desktop_auth_token", token}});
  ASSERT_TRUE(approved.is_object());

  auto completed = auth->check_auth_status();
  ASSERT_TRUE(completed.has_value()) << completed.error().display();
  EXPECT_EQ(completed->status, "completed");
  EXPECT_EQ(completed->user_token, approved["token"].get<std::string>());
  EXPECT_EQ(completed->user, approved["user"]);
  EXPECT_EQ(record(), (StoredAuthData{token, approved["token"].get<std::string>(), approved["user"], true}));
  EXPECT_TRUE(auth->is_authenticated());
  EXPECT_EQ(auth->load_user_token().value(), approved["token"].get<std::string>());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Authentication completed successfully"));

  const auto sent = http->sent();
  // One desktop request and two status checks; marking the autostart works on the store and sends
  // nothing. The completed check is therefore at index 2.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].url, standin().api_url() + "/api/auth/desktop-status/");
  EXPECT_EQ(sent[2].body, R"({"desktop_auth_token":")" + token + "\"}");
  EXPECT_EQ(sent[2].timeout, std::chrono::milliseconds(30000));
  // No token reaches the log.
  for (const auto& r : logs.sink().records()) {
    EXPECT_EQ(r.message.find(token), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find(approved["token"].get<std::string>()), std::string::npos) << r.message;
  }
}

TEST_F(DesktopLoginTest, ExpiredAndUnknownRequestsLeaveTheRecordAlone) {
  const auto token = request_token();
  standin().control("expire", {{"desktop_auth_token", token}});
  auto expired = auth->check_auth_status();
  // An expired request is a successful answer that carries its own status, not an error; the
  // caller has to look at `status`.
  ASSERT_TRUE(expired.has_value()) << expired.error().display();
  EXPECT_EQ(expired->status, "expired");
  EXPECT_EQ(record(), (StoredAuthData{token, std::nullopt, std::nullopt, std::nullopt}));

  standin().control("reset");  // the service forgets the token: it answers 404 with "failed"
  auto failed = auth->check_auth_status();
  ASSERT_TRUE(failed.has_value()) << failed.error().display();
  EXPECT_EQ(failed->status, "failed");
  EXPECT_EQ(record(), (StoredAuthData{token, std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(DesktopLoginTest, NoStoredTokenSendsNoRequest) {
  // A signed-in record without a desktop token: the check depends on that token alone, not on
  // being signed in.
  ASSERT_TRUE(auth->store_auth_data({std::nullopt, "u", json{{"id", 1}}, true}).has_value());
  auto status = auth->check_auth_status();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().display(), "Authentication error: No auth token available");
  EXPECT_TRUE(http->sent().empty());
  // Counted at the service as well as at the client, so a request sent around the observed client
  // would also be noticed.
  EXPECT_EQ(standin().count_requests("/api/auth/desktop-status/"), 0u);
}

TEST_F(DesktopLoginTest, UnreadableRecordEndsTheCheckWithItsError) {
  // Works because nothing has opened the store in this test yet. Once a plain file takes the
  // directory's place, the path to the record cannot be opened.
  std::filesystem::remove_all(tmp.path());
  std::filesystem::create_directories(tmp.path().parent_path());
  {
    std::ofstream(tmp.path()) << "a file where the data folder belongs";
  }
  auto status = auth->check_auth_status();
  // Removed before the assertions, so that an early return does not leave the file behind.
  std::filesystem::remove(tmp.path());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().display().rfind("Authentication error: Failed to get store: ", 0), 0u);
  EXPECT_TRUE(http->sent().empty());
}

TEST_F(DesktopLoginTest, CompletionVariantsStoreWhatTheServiceAnswered) {
  // Only the exact word "completed" stores anything: "Completed" is handed to the caller but
  // leaves the record pending. A completion is stored as answered even if the token or user is
  // missing, and a null user counts as missing. Since signing in needs both fields, no row ends
  // signed in.
  struct Case {
    const char* name;
    json body;
    bool completes;
    std::optional<std::string> user_token;
    std::optional<json> user;
  } cases[] = {
      {"no_user_token", {{"status", "completed"}, {"user", {{"id", 3}}}}, true, std::nullopt, json{{"id", 3}}},
      {"user_null", {{"status", "completed"}, {"user_token", "u"}, {"user", nullptr}}, true, "u", std::nullopt},
      {"other_case", {{"status", "Completed"}, {"user_token", "u"}, {"user", {{"id", 3}}}}, false, "u", json{{"id", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each round with a fresh record, so nothing stored by the round before can satisfy the
    // checks.
    const auto token = request_token();
    standin().script("/api/auth/desktop-status/", json::array({{{"status", 200}, {"body", c.body}}}));
    auto status = auth->check_auth_status();
    ASSERT_TRUE(status.has_value()) << status.error().display();
    EXPECT_EQ(to_json(*status), to_json(AuthStatus{c.body["status"].get<std::string>(), c.user_token, c.user}));
    if (c.completes) {
      EXPECT_EQ(record(), (StoredAuthData{token, c.user_token, c.user, std::nullopt}));
    } else {
      EXPECT_EQ(record(), (StoredAuthData{token, std::nullopt, std::nullopt, std::nullopt}));
    }
    EXPECT_FALSE(auth->is_authenticated());
  }
}

TEST_F(DesktopLoginTest, AnswerWithErrorStatusIsReadLikeAnyOther) {
  request_token();
  // The HTTP status is not what decides: a 503 whose body can be read gives the same result as a
  // 200.
  standin().script("/api/auth/desktop-status/", json::array({{{"status", 503}, {"body", {{"status", "pending"}}}}}));
  auto status = auth->check_auth_status();
  ASSERT_TRUE(status.has_value()) << status.error().display();
  EXPECT_EQ(status->status, "pending");
}

TEST_F(DesktopLoginTest, UnreadableAnswersAreRejectedLoggedAndChangeNothing) {
  struct Case {
    const char* name;
    const char* path;
    json body;  // a string is sent as text/plain, as it stands
  } cases[] = {
      {"status_empty", "/api/auth/desktop-status/", nullptr},
      {"status_html", "/api/auth/desktop-status/", "<html>502 secret-in-body</html>"},
      {"status_repeated_key", "/api/auth/desktop-status/",
       R"({"status":"completed","user_token":"secret-in-body","status":"pending"})"},
      {"status_trailing", "/api/auth/desktop-status/", R"({"status":"completed","user_token":"secret-in-body"} x)"},
      {"status_wrong_type", "/api/auth/desktop-status/", R"({"status":"completed","user_token":["secret-in-body"]})"},
      {"request_negative_lifetime", "/api/auth/desktop-request/",
       R"({"desktop_auth_token":"secret-in-body","auth_url":"u","expires_in":-1})"},
      {"request_without_url", "/api/auth/desktop-request/", R"({"desktop_auth_token":"secret-in-body","expires_in":1})"},
      // A user record deep enough to overflow the stack when copied.
      {"status_user_nested_too_deep", "/api/auth/desktop-status/",
       R"({"status":"completed","user_token":"secret-in-body","user":)" + std::string(100'000, '[') +
           std::string(100'000, ']') + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the answer is scripted. In the rows for the desktop-request path this
    // call would otherwise use up the bad answer itself.
    const auto token = request_token();
    // Drops what the token request and earlier rounds logged, so exactly one error must come from
    // the call below.
    logs.sink().clear();
    json response = {{"status", 200}};
    // A null body stands for an answer without any content; the key is then left out instead of
    // sending the text "null".
    if (!c.body.is_null()) response["body"] = c.body;
    standin().script(c.path, json::array({response}));
    const bool is_status = std::string_view(c.path) == "/api/auth/desktop-status/";
    std::string error;
    if (is_status) {
      auto r = auth->check_auth_status();
      ASSERT_FALSE(r.has_value());
      error = r.error().display();
    } else {
      auto r = auth->request_desktop_auth();
      ASSERT_FALSE(r.has_value());
      error = r.error().display();
    }
    EXPECT_EQ(error.rfind("Authentication error: ", 0), 0u) << error;
    const auto errors = logs->messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Log line and returned error share the same detail behind different prefixes. Cutting the 22
    // characters of "Authentication error: " leaves that detail.
    EXPECT_EQ(errors[0], std::string(is_status ? "Failed to parse auth status response: "
                                               : "Failed to parse auth request response: ") +
                             error.substr(std::string("Authentication error: ").size()));
    // The log line was just shown to be a fixed prefix plus this same detail, so the check covers
    // the log too.
    EXPECT_EQ(error.find("secret-in-body"), std::string::npos) << error;
    // Also true for a failed desktop request: the earlier token stays until a new one has been
    // read successfully.
    EXPECT_EQ(record(), (StoredAuthData{token, std::nullopt, std::nullopt, std::nullopt}));
  }
}

TEST_F(DesktopLoginTest, TransportFailureIsLoggedAndRejectedWithTheClientText) {
  // Needs the working address, so it runs before the switch. Without a stored token the check
  // would end early and never reach the network.
  request_token();
  set_base("http://127.0.0.1:1");  // nothing listens there
  auto status = auth->check_auth_status();
  ASSERT_FALSE(status.has_value());
  ASSERT_EQ(logs->messages(LogLevel::Error).size(), 1u);
  // The count above is asserted first, because indexing an empty list would be undefined.
  const auto line = logs->messages(LogLevel::Error)[0];
  EXPECT_EQ(line.rfind("Failed to check auth status: ", 0), 0u) << line;
  EXPECT_EQ(status.error().display(), "Authentication error: " + line.substr(std::string("Failed to check auth status: ").size()));

  logs.sink().clear();
  auto request = auth->request_desktop_auth();
  ASSERT_FALSE(request.has_value());
  ASSERT_EQ(logs->messages(LogLevel::Error).size(), 1u);
  EXPECT_EQ(logs->messages(LogLevel::Error)[0].rfind("Failed to request desktop auth: ", 0), 0u);
}

TEST_F(DesktopLoginTest, EveryCallReadsTheApiAddressAfresh) {
  const auto token = request_token();
  test::LoopbackServer other;
  other.on("POST", "/api/auth/desktop-status/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":"pending"})", "application/json");
  });
  set_base(other.base_url());
  auto status = auth->check_auth_status();
  ASSERT_TRUE(status.has_value()) << status.error().display();
  EXPECT_EQ(status->status, "pending");
  const auto seen = other.requests_to("/api/auth/desktop-status/");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(json::parse(seen[0].body), json({{"desktop_auth_token", token}}));  // the old token, new address
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  // Together with the single request seen by the other server, this shows that the check went to
  // the new address and nowhere else.
  EXPECT_EQ(standin().count_requests("/api/auth/desktop-status/"), 0u);
}

TEST_F(DesktopLoginTest, LateApprovalOfACancelledOrReplacedRequestSignsNobodyIn) {
  // Cancelled: the record was cleared while the request was pending.
  const auto first = request_token();
  standin().control("approve", {{"desktop_auth_token", first}});
  // Clearing removes the desktop token as well, so an approval already given at the service can no
  // longer be fetched.
  ASSERT_TRUE(auth->clear_auth_data().has_value());
  // The check reads the token before the clear in a real race; here it has none left and asks nothing.
  EXPECT_EQ(auth->check_auth_status().error().display(), "Authentication error: No auth token available");

  // The race itself: the answer arrives after the record was cleared or replaced.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "cleared");
    const auto token = request_token();
    standin().control("approve", {{"desktop_auth_token", token}});
    test::LoopbackServer slow;
    slow.on("POST", "/api/auth/desktop-status/", [&](const httplib::Request& req, httplib::Response& res) {
      // Holds the answer back until release(), which gives the test time to change the record
      // while the check is waiting.
      slow.block_until_released();
      httplib::Client client(standin().api_url());
      auto real = client.Post("/api/auth/desktop-status/", req.body, "application/json");
      res.set_content(real ? real->body : "", "application/json");
    });
    set_base(slow.base_url());
    // A starting value for the other thread to overwrite; its text would appear in the failure
    // message if the assignment did not happen.
    std::expected<AuthStatus, AppError> status = std::unexpected(AppError::internal("not run"));
    std::thread check([&] { status = auth->check_auth_status(); });
    // Once the request has arrived, the check has already read the old token. Changing the record
    // any earlier could let it read the new state, and the race would not take place.
    ASSERT_TRUE(slow.wait_for_requests("/api/auth/desktop-status/", 1));
    StoredAuthData now;
    if (replace) {
      set_base(standin().api_url());
      now = {request_token(), std::nullopt, std::nullopt, std::nullopt};
    } else {
      ASSERT_TRUE(auth->clear_auth_data().has_value());
    }
    slow.release();
    // After the join it is safe to read `status`, which the other thread wrote without a lock.
    check.join();
    set_base(standin().api_url());
    ASSERT_TRUE(status.has_value()) << status.error().display();
    // The caller still learns that the service reported a completion; what must not happen is that
    // it reaches the record.
    EXPECT_EQ(status->status, "completed");
    // An empty record after the clear, or the new pending token after the replacement. Storing the
    // late answer would sign in a user whose request had been given up.
    EXPECT_EQ(record(), now);
    EXPECT_FALSE(auth->is_authenticated());
    EXPECT_TRUE(logs->contains(LogLevel::Warn,
                               "Authentication completed for a desktop request that is no longer current; not stored"));
  }
}

}  // namespace
}  // namespace pexalo
