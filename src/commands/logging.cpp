/*
 * Takes log lines, user details and the error-reporting setup from pages and passes them to the
 * application's logging and reporting code. Each handler reads its arguments one by one and
 * rejects at the first bad one, so the function behind it runs with the full set or not at all.
 */
#include "commands/logging.hpp"

#include "app/error_reporting.hpp"
#include "app/web_log.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

CommandResult log_from_webview_command(CommandCall& c) {
  auto level = c.args.get<std::string>("level");
  if (!level) return std::unexpected(level.error());
  auto message = c.args.get<std::string>("message");
  if (!message) return std::unexpected(message.error());
  // The page gets null whatever becomes of the line; nothing is reported back from
  // log_from_webview.
  log_from_webview(web_log_rate_limiter(), *c.app.clock, *level, *message);
  return json(nullptr);
}

CommandResult set_user_context_command(CommandCall& c) {
  // get_optional has two layers: the outer one carries an argument error, the inner one may be
  // empty. An empty field is no error and is passed on as empty.
  auto id = c.args.get_optional<std::string>("userId");
  if (!id) return std::unexpected(id.error());
  auto username = c.args.get_optional<std::string>("username");
  if (!username) return std::unexpected(username.error());
  auto email = c.args.get_optional<std::string>("email");
  if (!email) return std::unexpected(email.error());
  set_user_context(std::move(*id), std::move(*username), std::move(*email));
  return json(nullptr);
}

CommandResult init_error_reporting_command(CommandCall& c) {
  auto dsn = c.args.get<std::string>("dsn");
  if (!dsn) return std::unexpected(dsn.error());
  auto release = c.args.get<std::string>("release");
  if (!release) return std::unexpected(release.error());
  auto environment = c.args.get<std::string>("environment");
  if (!environment) return std::unexpected(environment.error());
  auto build_target = c.args.get<std::string>("buildTarget");
  if (!build_target) return std::unexpected(build_target.error());
  // This handler can also reject after its arguments were read, when the setup itself fails.
  auto r = init_error_reporting_with_dsn(*dsn, *release, *environment, *build_target, c.app.executor);
  if (!r) return std::unexpected(r.error());
  return json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_logging_commands(Dispatcher& dispatcher) {
  if (auto r = dispatcher.add("log_from_webview", log_from_webview_command); !r) return r;
  if (auto r = dispatcher.add("set_user_context", set_user_context_command); !r) return r;
  return dispatcher.add("init_sentry_with_dsn", init_error_reporting_command);
}

}  // namespace pexalo
