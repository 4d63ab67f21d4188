/*
 * Answers accessibility reads from element trees held in memory, with no desktop behind them. A
 * test builds a tree with make(), add() and with_selection(), puts its elements into a
 * FakeAccessibleApplication and registers that under a process id. The source hands out copies of
 * the application that share the same elements, so read counts made through a copy show on the
 * test's own elements.
 */
#pragma once
// A scripted accessibility interface for tests and the test host: element trees built in memory,
// applications by process id, and the enabled switch. Reads of value and description are
// counted, and a password element's text is kept so that a test can show it is never read.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/accessibility.hpp"

namespace pexalo {

// Elements must be owned by a shared_ptr, as make() arranges: add() and with_selection() call
// shared_from_this(), which throws std::bad_weak_ptr otherwise.
class FakeElement final : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
 public:
  explicit FakeElement(AccessibleRole role, std::optional<std::string> value = std::nullopt,
                       std::optional<std::string> description = std::nullopt)
      : role_(role), value_(std::move(value)), description_(std::move(description)) {}

  static std::shared_ptr<FakeElement> make(AccessibleRole role, std::optional<std::string> value = std::nullopt,
                                           std::optional<std::string> description = std::nullopt) {
    return std::make_shared<FakeElement>(role, std::move(value), std::move(description));
  }
  // Adds a child and answers this element, for building trees in one expression.
  std::shared_ptr<FakeElement> add(std::shared_ptr<FakeElement> child) {
    children_.push_back(std::move(child));
    return shared_from_this();
  }
  // Returns this element so that it chains like add(); a second call replaces the selection.
  std::shared_ptr<FakeElement> with_selection(std::string text) {
    selection_ = std::move(text);
    return shared_from_this();
  }
  // Set independently of children_: nothing checks that the element is really below this one.
  void set_focused_descendant(std::shared_ptr<FakeElement> e) { focused_ = std::move(e); }

  AccessibleRole role() override { return role_; }
  std::optional<std::string> value() override {
    ++reads_;
    // The text is still returned for a password element; the counter is what reveals the read.
    if (role_ == AccessibleRole::Password) ++password_reads_;
    return value_;
  }
  std::optional<std::string> description() override {
    ++reads_;
    if (role_ == AccessibleRole::Password) ++password_reads_;
    return description_;
  }
  std::vector<std::shared_ptr<AccessibleElement>> children() override {
    // A new vector is built because a vector of derived pointers doesn't convert to one of base
    // pointers; the elements themselves are shared.
    return std::vector<std::shared_ptr<AccessibleElement>>(children_.begin(), children_.end());
  }
  std::optional<std::string> selected_text() override {
    // A selection read counts only for password elements and leaves reads_ unchanged.
    if (role_ == AccessibleRole::Password) ++password_reads_;
    return selection_;
  }
  std::shared_ptr<AccessibleElement> focused_descendant() override { return focused_; }

  int reads() const { return reads_; }
  // Reads of a password element's text, process-wide.
  static int password_reads() { return password_reads_; }

 private:
  AccessibleRole role_;
  std::optional<std::string> value_;
  std::optional<std::string> description_;
  std::optional<std::string> selection_;
  std::vector<std::shared_ptr<FakeElement>> children_;
  std::shared_ptr<FakeElement> focused_;
  int reads_ = 0;
  // Shared by all elements and not reset here, so a test compares the count before and after its
  // own step.
  static inline std::atomic<int> password_reads_{0};
};

class FakeAccessibleApplication final : public AccessibleApplication {
 public:
  std::shared_ptr<FakeElement> focused, focused_win, main_win;
  std::shared_ptr<AccessibleElement> focused_element() override { return focused; }
  std::shared_ptr<AccessibleElement> focused_window() override { return focused_win; }
  std::shared_ptr<AccessibleElement> main_window() override { return main_win; }
};

class FakeAccessibilitySource final : public AccessibilitySource {
 public:
  bool enabled() override { return enabled_; }
  // Access is granted at once, with no user step between the request and enabled() answering true.
  void enable() override {
    ++enable_calls_;
    enabled_ = true;
  }
  // Looks up the process id whatever enabled() says; an unregistered id gives null.
  std::unique_ptr<AccessibleApplication> application(uint32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = apps_.find(pid);
    if (it == apps_.end()) return nullptr;
    // The copy is made under the lock, so a later set_application() for the same id doesn't change
    // an application already handed out.
    return std::make_unique<FakeAccessibleApplication>(it->second);
  }

  void set_enabled(bool on) { enabled_ = on; }
  int enable_calls() const { return enable_calls_; }
  void set_application(uint32_t pid, FakeAccessibleApplication app) {
    std::lock_guard lock(mutex_);
    apps_[pid] = std::move(app);
  }

 private:
  // Atomic because the switch and the call counter are used without mutex_, which guards only
  // apps_.
  std::atomic<bool> enabled_{false};
  std::atomic<int> enable_calls_{0};
  std::mutex mutex_;
  std::map<uint32_t, FakeAccessibleApplication> apps_;
};

}  // namespace pexalo
