// An object in static storage that is made on first use and never
// destroyed: a host's exit handlers (OpenSSL's cleanup calling
// C_CloseSession, p11-kit finalising its modules) may call the module after
// its static objects would otherwise be gone. Its storage is the module's
// own, so nothing is left behind on the heap when the module is unloaded.
#pragma once

#include <new>
#include <utility>

namespace zarn::catalogue {

template <typename T>
class NeverDestroyed {
 public:
  template <typename... Args>
  explicit NeverDestroyed(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  // Makes the object anew over the old one, which is not destroyed: for a
  // child process, whose copy of a lock may be held by a parent's thread.
  void renew() { new (storage_) T(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace zarn::catalogue
