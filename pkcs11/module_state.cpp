#include "module_state.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "catalogue_names.h"
#include "retired_contexts.h"

namespace zarn::pkcs11 {

namespace {

struct State {
  std::mutex mutex;  // held only briefly: the fork handlers take it
  std::shared_ptr<Module> module;
};

NeverDestroyed<State> instance;

State& state() { return instance.get(); }

// Held over C_Initialize and C_Finalize, which may wait for the server.
NeverDestroyed<std::mutex> initLock;

void beforeFork() {
  state().mutex.lock();
  lockRetiredForFork();
  lockLogForFork();
}

void afterForkInParent() {
  unlockLogAfterFork();
  unlockRetiredAfterFork();
  state().mutex.unlock();
}

void afterForkInChild() {
  unlockLogAfterFork();
  unlockRetiredAfterFork();
  state().mutex.unlock();
  // Locks that a parent's thread may hold over a server call.
  initLock.renew();
}

void registerForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
}

CK_RV checkInitArgs(CK_VOID_PTR initArgs, const char*& configPath) {
  configPath = nullptr;
  if (initArgs == nullptr) return CKR_OK;
  const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs);
  const int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                    (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
  if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
  // The module locks with the operating system's primitives only.
  if (given == 4 && (args->flags & CKF_OS_LOCKING_OK) == 0) return CKR_CANT_LOCK;
  configPath = static_cast<const char*>(args->pReserved);
  return CKR_OK;
}

}  // namespace

CK_RV Module::initialize(CK_VOID_PTR initArgs) {
  const char* configPath = nullptr;
  const CK_RV argsRv = checkInitArgs(initArgs, configPath);
  if (argsRv != CKR_OK) return argsRv;
  registerForkHandlers();

  std::lock_guard<std::mutex> init(initLock.get());
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().module && state().module->pid() == getpid())
      return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (state().module) {
      // A parent's module in a child: left as it is, never used or freed.
      new std::shared_ptr<Module>(std::move(state().module));
    }
  }
  releaseRetiredContexts();

  std::string path = configPath != nullptr ? configPath : "";
  if (path.empty()) path = catalogue::KeyCatalogue::configuredPath();
  std::shared_ptr<catalogue::KeyCatalogue> catalogue;
  std::vector<std::shared_ptr<Token>> tokens;
  if (!path.empty()) {
    // Only now, with a token configured, is libzarn (and with it Qt) loaded.
    const catalogue::Outcome outcome = catalogue::KeyCatalogue::open(path, catalogue);
    if (outcome == catalogue::Outcome::BadConfiguration) return CKR_ARGUMENTS_BAD;
    if (outcome != catalogue::Outcome::Ok) return CKR_FUNCTION_FAILED;
    for (const auto& token : catalogue->tokens()) {
      tokens.push_back(std::make_shared<Token>(tokens.size(), token));
    }
  } else {
    logInfo("no configuration (ZARN_PKCS11_CONFIG): the slot has no token");
  }
  auto module = std::make_shared<Module>(getpid(), std::move(catalogue), std::move(tokens));
  std::lock_guard<std::mutex> lock(state().mutex);
  state().module = std::move(module);
  return CKR_OK;
}

CK_RV Module::finalize(CK_VOID_PTR reserved) {
  if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
  std::shared_ptr<Module> finished;
  std::lock_guard<std::mutex> init(initLock.get());
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().module || state().module->pid() != getpid()) return CKR_CRYPTOKI_NOT_INITIALIZED;
    finished = std::move(state().module);
  }
  // Sessions and keys are released here or when the last call that holds
  // them ends; neither calls into OpenSSL or the library.
  finished->sessions().closeAll();
  return CKR_OK;
}

std::shared_ptr<Module> Module::current() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (!state().module || state().module->pid() != getpid()) return nullptr;
  return state().module;
}

}  // namespace zarn::pkcs11
