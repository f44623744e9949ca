// The protected account container as it lies on disk: whatever the file
// holds, every operation answers with a code and a container it refuses is
// left as it was.
#include <QFile>

#include "accounts/account_container.h"
#include "core/constants.h"
#include "fuzz_support.h"

using namespace zarn;

namespace {

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  static const QString path = home.dir + QStringLiteral("/.zarn/.creds");
  // Static, so it is read once, in the first run, before the write below replaces the file; each
  // later run puts these bytes back at its end.
  static const QByteArray original = fileBytes(path);
  const QByteArray bytes = fuzz::bytesOf(data, size);
  fuzz::writeFile(path, bytes);
  {
    AccountContainer container;
    QByteArray listing;
    const ReturnCode listed = container.listAccounts(listing);
    const AccountLookup found = container.findAccount(QLatin1String(fuzz::kUser));
    container.defaultAccountName();
    container.accessToken(QLatin1String(fuzz::kUser));
    QString password = container.persistedPassword(QLatin1String(fuzz::kUser));
    // The only call here that asks for a change, made after the lookups so that found and listed
    // describe the fuzzed bytes.
    const ReturnCode added = container.addAccount(QStringLiteral("fuzz-added"));
    if (found.outcome == AccountLookup::Outcome::Corrupted) {
      if (listed == Ok || added == Ok) {
        fuzz::fail("a container that does not read cannot be listed or changed");
      }
      // Empty input is exempt, so a zero-length file may be rewritten; other refused bytes must
      // still be there unchanged.
      if (!bytes.isEmpty() && fileBytes(path) != bytes) {
        fuzz::fail("a container that does not read is left as it was");
      }
    }
    // A new container does the lookup, so the answer cannot come from state held by the one that
    // added the account.
    if (added == Ok && AccountContainer().findAccount(QStringLiteral("fuzz-added")).outcome !=
                           AccountLookup::Outcome::Found) {
      fuzz::fail("an added account reads back");
    }
  }
  fuzz::writeFile(path, original);
  return 0;
}
