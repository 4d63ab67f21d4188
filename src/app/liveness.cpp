/*
 * Decides whether the page is alive by sending it numbered scripts and sleeping until pong records
 * that number or a higher one. The check blocks its caller's thread, so pong must be able to run
 * on another one meanwhile. When the strikes are used up, control passes to reload_dead_page,
 * where a compare-exchange on the reload instant picks a single winner.
 */
#include "app/liveness.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "platform/shell.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::app::liveness";
constexpr std::string_view kMainWindow = "main";
// The object through which the page's own command calls go.
constexpr std::string_view kIpcGlobal = "window.webkit.messageHandlers.pexalo";

}  // namespace

std::string liveness_probe_script(uint64_t nonce) {
  // The && chain stops before postMessage when a part is missing. Doubled braces become single
  // JavaScript braces, so nonce 7 ends in "args: { nonce: 7 }".
  return fmt::format(
      "window.webkit && window.webkit.messageHandlers && {0} && "
      "{0}.postMessage({{ cmd: 'webview_liveness_pong', args: {{ nonce: {1} }} }})",
      kIpcGlobal, nonce);
}

void WebviewLiveness::check_and_recover(Shell& shell, Clock& clock) {
  if (!shell.has_window(kMainWindow)) return;
  auto visible = shell.is_window_visible(kMainWindow);
  // A visibility that cannot be determined counts as hidden, so no probe is sent.
  if (!visible || !*visible) return;

  for (int strike = 1; strike <= kStrikes; ++strike) {
    // fetch_add returns the old value, so the first nonce is 1 and a last_pong_ of 0 means that
    // nothing has been answered yet.
    const uint64_t nonce = probe_nonce_.fetch_add(1) + 1;
    // A failed eval uses up a strike without any waiting, so two failures in a row lead straight
    // to the reload.
    if (auto r = shell.eval_script(kMainWindow, liveness_probe_script(nonce)); !r) {
      log_warn(kTarget, "[WebviewRecovery] eval failed on probe {} - treating attempt as dead", nonce);
    } else {
      std::unique_lock lock(wake_mutex_);
      const bool answered = clock.wait_until(wake_cv_, lock, clock.deadline_after(kAnswerTime),
                                             [&] { return last_pong_.load() >= nonce; });
      if (answered) {
        lock.unlock();
        log_info(kTarget, "[WebviewRecovery] probe {} answered - page alive", nonce);
        return;
      }
    }
    log_warn(kTarget, "[WebviewRecovery] probe {} unanswered after {}ms (strike {}/{})", nonce, kAnswerTime.count(),
             strike, kStrikes);
  }
  reload_dead_page(shell, clock);
}

void WebviewLiveness::reload_dead_page(Shell& shell, Clock& clock) {
  const int64_t now = clock.now().time_since_epoch().count();
  int64_t last = last_reload_ns_.load();
  // kNever is tested first because subtracting the smallest int64 from now would overflow. With a
  // reload at 10 s, a page found dead at 35 s is left alone (25 s), and one at 40 s is reloaded.
  if (last != kNever && now - last < std::chrono::nanoseconds(kReloadDebounce).count()) {
    log_warn(kTarget, "[WebviewRecovery] page dead but within reload debounce ({}s) - skipping",
             kReloadDebounce.count());
    return;
  }
  // Claims the reload before doing it: the exchange succeeds only if last_reload_ns_ still holds
  // the value read above. The claim stays even if the reload then fails, so the next attempt waits
  // out the debounce too.
  if (!last_reload_ns_.compare_exchange_strong(last, now)) {
    log_warn(kTarget, "[WebviewRecovery] another probe already claimed the reload - skipping");
    return;
  }
  log_warn(kTarget, "[WebviewRecovery] page unresponsive - reloading main window");
  auto reloaded = shell.reload(kMainWindow);
  if (reloaded) return;
  log_error(kTarget, "[WebviewRecovery] reload failed: {} - navigating to current URL as fallback", reloaded.error());
  auto url = shell.current_url(kMainWindow);
  if (!url) return;
  if (auto r = shell.navigate(kMainWindow, *url); !r) {
    log_error(kTarget, "[WebviewRecovery] navigate fallback also failed: {}", r.error());
  }
}

bool WebviewLiveness::pong(uint64_t nonce) {
  if (nonce > probe_nonce_.load()) return false;
  uint64_t current = last_pong_.load();
  // A failed exchange refreshes current, so the loop ends once a higher or equal answer is stored.
  // With 5 stored, a late 3 changes nothing but still returns true.
  while (current < nonce && !last_pong_.compare_exchange_weak(current, nonce)) {
  }
  {
    // Taking the mutex orders this answer with a check that is about to wait for it.
    std::lock_guard lock(wake_mutex_);
  }
  wake_cv_.notify_all();
  return true;
}

void check_and_recover(App& app) {
  if (!app.shell || !app.liveness) return;
  app.liveness->check_and_recover(*app.shell, *app.clock);
}

}  // namespace pexalo
