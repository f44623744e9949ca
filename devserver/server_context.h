#pragma once

#include "data_store.h"
#include "fault_store.h"
#include "idempotency_store.h"
#include "key_store.h"
#include "preparation.h"
#include "request_log.h"
#include "sign_request_store.h"
#include "tls_stats.h"
#include "token_store.h"
#include "web_api.h"

namespace zarn::devserver {

// Everything the listeners share. Each member guards itself, so handlers on
// the listeners' worker threads use it without a lock of their own.
struct ServerContext {
  explicit ServerContext(const DirLayout& dirLayout) : layout(dirLayout), keys(dirLayout.keys) {}

  DirLayout layout;
  WebApi api;
  DataStore data;
  KeyStore keys;
  TokenStore tokens;
  RequestLog requests;
  FaultStore faults;
  SignRequestStore signRequests;
  IdempotencyStore idempotency;
  // The generated client configuration says that keys are honoured.
  bool announceIdempotencyKeys = false;
  TlsStats tls;
  StopSignal stop;

  // Base paths behind which the two services live; the client configuration
  // names them, and a client that drops the final "/" of a base URL misses them.
  const QString signingBase = QStringLiteral("/zarn/api/v2/");
  const QString authBase = QStringLiteral("/idp/");
  const QString authApiVersion = QStringLiteral("v3");
};

}  // namespace zarn::devserver
