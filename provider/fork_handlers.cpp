#include "fork_handlers.h"

#include <pthread.h>

#include <mutex>

#include "key_service.h"
#include "local_crypto.h"
#include "rsa_key.h"

namespace zarn::provider {

namespace {

// None of these locks is taken while another of them is held, except the
// catalogue's state before its log (lockServiceForFork keeps that order).
void beforeFork() {
  lockServiceForFork();
  referencesMutex().lock();
  checkingKeysMutex().lock();
}

void afterFork() {
  checkingKeysMutex().unlock();
  referencesMutex().unlock();
  unlockServiceAfterFork();
}

}  // namespace

void registerForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(beforeFork, afterFork, afterFork); });
}

}  // namespace zarn::provider
