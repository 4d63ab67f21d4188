#pragma once
// Running script in a WebKitGTK page from a desktop test: the script is the body of an async
// function; its result comes back as JSON while the test drives the GTK main loop.

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/shell/gtk_pump.hpp"

namespace pexalo::xtest {

// The function's result as JSON (null for undefined), or the failure text.
inline std::expected<nlohmann::json, std::string> run_page_script(WebKitWebView* view, const std::string& body,
                                                                   std::chrono::milliseconds timeout) {
  struct Result {
    bool done = false;
    std::expected<nlohmann::json, std::string> value = std::unexpected(std::string("no answer"));
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **held;
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (!v) {
          r.value = std::unexpected(std::string(error ? error->message : "script failed"));
          if (error) g_error_free(error);
        } else {
          gchar* text = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
          r.value = text ? nlohmann::json::parse(text) : nlohmann::json(nullptr);
          g_free(text);
          g_object_unref(v);
        }
        r.done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!pump_until([&] { return result->done; }, timeout)) return std::unexpected(std::string("script timed out"));
  return result->value;
}

}  // namespace pexalo::xtest
