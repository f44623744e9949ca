/*
 * Keeps one process-wide list of digest contexts behind a mutex. Retiring appends a context,
 * releasing empties the list and frees its contents.
 */
#include "retired_contexts.h"

#include <mutex>
#include <vector>

#include "catalogue_names.h"

namespace zarn::pkcs11 {

namespace {

struct Retired {
  std::mutex mutex;
  std::vector<EVP_MD_CTX*> contexts;
};

// Exit handlers may still retire contexts.
NeverDestroyed<Retired> instance;

Retired& retired() { return instance.get(); }

}  // namespace

void retireDigestContext(EVP_MD_CTX* context) {
  if (context == nullptr) return;
  Retired& r = retired();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.contexts.push_back(context);
}

void releaseRetiredContexts() {
  std::vector<EVP_MD_CTX*> contexts;
  {
    Retired& r = retired();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The swap takes the list under the lock and the frees run after it, so two concurrent callers
    // get disjoint lists and free no context twice.
    contexts.swap(r.contexts);
  }
  for (EVP_MD_CTX* context : contexts) EVP_MD_CTX_free(context);
}

void lockRetiredForFork() { retired().mutex.lock(); }
void unlockRetiredAfterFork() { retired().mutex.unlock(); }

}  // namespace zarn::pkcs11
