#pragma once
// Reader-writer guarded value: access only through the guards, so nothing touches the value
// without holding its lock. Never hold a guard across a network call, a channel wait, a sleep or
// a thread join: take what is needed out under the lock and act after releasing it.

#include <mutex>
#include <optional>
#include <shared_mutex>

namespace pexalo {

template <class T>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

  class ReadGuard {
   public:
    ReadGuard(const T& v, std::shared_mutex& m) : lock_(m), v_(&v) {}
    ReadGuard(const T& v, std::shared_lock<std::shared_mutex> lock) : lock_(std::move(lock)), v_(&v) {}
    const T& operator*() const { return *v_; }
    const T* operator->() const { return v_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const T* v_;
  };
  class WriteGuard {
   public:
    WriteGuard(T& v, std::shared_mutex& m) : lock_(m), v_(&v) {}
    T& operator*() const { return *v_; }
    T* operator->() const { return v_; }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    T* v_;
  };

  ReadGuard read() const { return ReadGuard(value_, mutex_); }
  // A read guard when the lock is free for reading at once; nullopt when it is not.
  std::optional<ReadGuard> try_read() const {
    std::shared_lock<std::shared_mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return ReadGuard(value_, std::move(lock));
  }
  WriteGuard write() { return WriteGuard(value_, mutex_); }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

}  // namespace pexalo
