// The account container's document once unprotected: any JSON, in any shape,
// through every operation of the container. Whatever a change writes reads
// back, and no operation fails in a way that leaves an unreadable file.
#include <QFile>
#include <QJsonDocument>

#include "accounts/account_container.h"
#include "core/constants.h"
#include "fuzz_support.h"
#include "platform/data_protection.h"

using namespace zarn;

namespace {

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty document counts as unreadable.
bool readsBack(const AccountContainer& container) { return !container.readContainer().isEmpty(); }

// After a success the file must read. After a failure either of two things is enough: the file
// reads, or its bytes equal before. A document that was broken from the start therefore passes as
// long as the failed change did not touch it.
void checkChange(const char* what, ReturnCode rc, const QByteArray& before, const QString& path) {
  AccountContainer fresh;
  if (rc == Ok && !readsBack(fresh)) {
    fuzz::fail("a change that succeeded leaves a container that reads", QLatin1String(what));
  }
  if (rc != Ok && !readsBack(fresh) && fileBytes(path) != before) {
    fuzz::fail("a failed change leaves the file as it was", QLatin1String(what));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  static const QString path = home.dir + QStringLiteral("/.zarn/.creds");
  static const QByteArray original = fileBytes(path);
  QByteArray sealed;
  // The input is protected first, so the fuzzed bytes reach the JSON handling instead of being
  // turned away as a damaged container.
  if (protectData(fuzz::bytesOf(data, size), sealed) != Ok) {
    fuzz::fail("any bytes can be protected");
  }
  fuzz::writeFile(path, sealed);
  {
    AccountContainer container;
    QByteArray listing;
    if (container.listAccounts(listing) == Ok && QJsonDocument::fromJson(listing).isNull()) {
      fuzz::fail("a listing is JSON");
    }
    // Checked whatever listAccounts returned, so a failed listing must not hold the token either.
    if (listing.contains(fuzz::kStoredToken)) {
      fuzz::fail("a listing holds no token");
    }
    // The name comes from the fuzzed document, so the calls below run with whatever text it
    // yields. It is not read again after the default changes.
    const QString user = container.defaultAccountName();
    container.accessToken(user);
    QString password = container.persistedPassword(user);
    // Read in a statement of its own before each change: C++ does not fix the order in which
    // arguments are evaluated, so reading it inside the checkChange call could see the file after
    // the change.
    QByteArray before = fileBytes(path);
    checkChange("add", container.addAccount(QStringLiteral("fuzz-added")), before, path);
    before = fileBytes(path);
    checkChange("token",
                container.storeTokenData(user, R"({"access_token":"t-1","token_type":"Bearer"})"),
                before, path);
    before = fileBytes(path);
    checkChange("default", container.setDefaultAccount(QStringLiteral("fuzz-added")), before, path);
    before = fileBytes(path);
    checkChange("forget", container.forgetPersistedPassword(user), before, path);
    before = fileBytes(path);
    checkChange("remove", container.removeAccount(user), before, path);
  }
  fuzz::writeFile(path, original);
  return 0;
}
