// One signing call: what to sign under, and the library call that does it.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "library_call.h"
#include "signable_input.h"

namespace zarn::cli {

// The sign operation, named by GUID (with mechanism and hash) or by SPID,
// key id and content id.
struct SignTarget {
  bool bySpid = false;
  QString guid;
  QString mechanism;  // "" for the library's default, RSA_PKCS
  QString hash;       // "" for the library's default, SHA256
  QString spid;
  unsigned int keyId = 0;
  QString contentId;
  // --digest: the caller's digest of hash, signed in place of data.
  QByteArray digest;
  bool byDigest = false;

  // "operation G" or "SPID S key K content C", for summaries.
  QString subject() const;
  // What the library signs with when nothing was given.
  QString mechanismName() const;
  QString hashName() const;
};

// The mechanisms the service signs with; anything else is refused before a
// request is sent, since a server that guessed would sign under a scheme
// nobody asked for.
bool isKnownMechanism(const QString& name);
bool isKnownHash(const QString& name);

// The digest length of a hash name the service knows; 0 for any other.
int digestLength(const QString& hashName);

// Signs input under target with the configuration at configPath; the result
// document lands in result. A small input goes to the library whole; a
// larger one is hashed here as it is read when the sign operation takes a
// hash, and held whole (a stream in a temporary file) only when it takes
// the data itself or is named by SPID. Empty when the input could not be
// read, which the input reported as open() was told. Every
// signing of the command goes through here or through signDigest. Safe on
// several threads at once.
std::optional<CallOutcome> signOne(const QByteArray& configPath, const SignTarget& target,
                                   SignableInput& input, LibraryText* result,
                                   Duration duration = Duration::Shown);

// Signs target.digest, which the caller computed with target.hashName().
CallOutcome signDigest(const QByteArray& configPath, const SignTarget& target, LibraryText* result);

}  // namespace zarn::cli
