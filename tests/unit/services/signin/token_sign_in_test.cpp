// Signing in with a user token that a page's own sign-in received: the service confirms the token
// before the record changes, and nothing but a confirmed token and its user record is stored.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/settings_store.hpp"
#include "base/http_client.hpp"
#include "base/log.hpp"
#include "services/signin/auth_service.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

// Doubles as the needle that expect_token_never_shown looks for, so it has to stay a string that
// no ordinary log line would contain.
constexpr const char* kToken = "new-account-token-7f3a";
// Shared by the four rows whose token is turned down on its form alone, before a request goes out.
constexpr const char* kMalformed =
    "Authentication error: Failed to verify user token: the token is empty, longer than 4096 bytes or holds characters "
    "other than printable ASCII";
// One byte over the 4096 limit quoted in kMalformed. It lives at namespace scope because the
// "too_long" row keeps only its c_str() pointer, which must stay valid until the tests have run.
const std::string kLongToken(4097, 'x');

class TokenSignInTest : public ::testing::Test {
 protected:
  // The lambda reads `base` through `this` on each call instead of copying it, so a test can point
  // the service elsewhere after construction. Building `auth` uses `tmp`, which therefore has to
  // be declared before it.
  TokenSignInTest()
      : auth(std::make_shared<AuthService>(std::make_shared<StoreRegistry>(), tmp.path() / "pexalo_auth.json",
                                           std::make_shared<HttpClient>(), [this] { return base; })) {}

  // The handler runs after this function has returned, so it captures the status and body by copy.
  void answer_me(int status, std::string body) {
    server.on("GET", "/api/users/me/", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  // Every log line and error text of the test, which must never carry the token.
  void expect_token_never_shown(const std::string& error_text = "") {
    // With the default empty text this check passes trivially and only the log lines matter.
    EXPECT_EQ(error_text.find(kToken), std::string::npos) << error_text;
    for (const LogRecord& r : logs->records()) EXPECT_EQ(r.message.find(kToken), std::string::npos) << r.message;
  }

  TempDir tmp;
  ScopedLogCapture logs;
  test::LoopbackServer server;
  std::string base = server.base_url();
  std::shared_ptr<AuthService> auth;
};

TEST_F(TokenSignInTest, AConfirmedTokenReplacesAPendingRequestAndKeepsTheAutostartMarker) {
  // Starts from a record with a pending request and the marker set. The expected record below has
  // the first field cleared, the token and user filled in, and the last field still true.
  ASSERT_TRUE(auth->store_auth_data({"pending-desktop-token", std::nullopt, std::nullopt, true}));
  answer_me(200, R"({"id":7,"email":"new@pexalo.example"})");
  auto signed_in = auth->sign_in_with_user_token(kToken);
  ASSERT_TRUE(signed_in) << signed_in.error().display();
  EXPECT_EQ(auth->load_auth_data().value(),
            (StoredAuthData{std::nullopt, kToken, json{{"id", 7}, {"email", "new@pexalo.example"}}, true}));
  EXPECT_TRUE(auth->is_authenticated());

  const auto seen = server.requests_to("/api/users/me/");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Token ") + kToken);
  expect_token_never_shown();
}

struct Refusal {
  const char* name;
  const char* token;
  int status;        // 0: nothing listens
  const char* body;
  const char* error;  // the display text, or its start when it ends in "…"
  bool asks;          // whether the service is asked at all
};

class TokenSignInRefusals : public TokenSignInTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TokenSignInRefusals, LeaveTheStoredRecordAsItWas) {
  const Refusal& c = GetParam();
  const StoredAuthData before{"desk", "old-user-token", json{{"id", 1}}, std::nullopt};
  ASSERT_TRUE(auth->store_auth_data(before));
  // The test server keeps running at its old address, so the request count below stays 0 for this
  // row even though `asks` is true.
  if (c.status == 0) base = "http://127.0.0.1:1";
  else answer_me(c.status, c.body);

  auto signed_in = auth->sign_in_with_user_token(c.token);
  ASSERT_FALSE(signed_in);
  const std::string text = signed_in.error().display();
  std::string expected = c.error;
  // The ellipsis takes three bytes in UTF-8, so its string size is cut off rather than one
  // character. The rfind from position 0 then matches only at the start of the text.
  if (expected.ends_with("…")) {
    expected.resize(expected.size() - std::string("…").size());
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  } else {
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(auth->load_auth_data().value(), before);
  // Malformed rows still install a 200 answer, so zero requests shows that the token was rejected
  // locally and not by the server.
  EXPECT_EQ(server.requests_to("/api/users/me/").size(), c.asks && c.status != 0 ? 1u : 0u);
  ASSERT_EQ(logs->messages(LogLevel::Error).size(), 1u);
  expect_token_never_shown(text);
}

// The last argument turns each row's name into the test's suffix, so names must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, TokenSignInRefusals,
    ::testing::Values(
        Refusal{"refused", kToken, 401, R"({"detail":"Invalid token."})",
                "Authentication error: Failed to verify user token: the service refused the token (HTTP 401)", true},
        Refusal{"forbidden", kToken, 403, "{}",
                "Authentication error: Failed to verify user token: the service refused the token (HTTP 403)", true},
        Refusal{"server_error", kToken, 502, "<html>Bad gateway</html>",
                "Authentication error: Failed to verify user token: the service answered HTTP 502", true},
        Refusal{"not_an_object", kToken, 200, "[1,2]", "Authentication error: Failed to parse user record: invalid type: an array…", true},
        Refusal{"not_json", kToken, 200, "<html></html>", "Authentication error: Failed to parse user record: invalid JSON at byte …", true},
        Refusal{"unreachable", kToken, 0, "", "Authentication error: Failed to verify user token: …", true},
        Refusal{"empty_token", "", 200, "{}", kMalformed, false},
        Refusal{"header_injection", "abc\r\nX-Other: 1", 200, "{}", kMalformed, false},
        Refusal{"blank_inside", "abc def", 200, "{}", kMalformed, false},
        Refusal{"too_long", kLongToken.c_str(), 200, "{}", kMalformed, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexalo
