// curl doing what the library does, measured in the same run as the
// reference of each case: the same requests (read back from the server's
// record), the same CA, one connection per process.
#pragma once

#include <QString>
#include <QStringList>

#include "bench_setup.h"

namespace zarn::bench {

class CurlReference {
 public:
  explicit CurlReference(const BenchSetup& setup) : setup_(setup) {}

  // One process asking for the identity.
  QStringList identityArguments() const;
  // One process looking the sign operation up and sending the sign request.
  QStringList signArguments() const;
  // A config file (curl -K) that makes `count` signatures of two requests
  // each in one process, on one kept-alive connection; "" on failure.
  QString writeBulkConfig(int count, QString* error) const;
  // One process sending `call` (a GET), its reply written to `output`.
  QStringList getArguments(const RecordedCall& call, const QString& output) const;
  // One process uploading bodyFile to the sink as a sign request.
  QStringList uploadArguments(const QString& bodyFile) const;

 private:
  QStringList common() const;
  QStringList request(const RecordedCall& call, const QString& bodyFile) const;

  const BenchSetup& setup_;
};

}  // namespace zarn::bench
