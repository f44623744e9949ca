#include "cli_test.h"

#include <QRegularExpression>

namespace zarn::test {

QString CliTest::expand(QString text) const {
  text.replace(QLatin1String("{work}"), zarn_.workDir());
  text.replace(QLatin1String("{home}"), zarn_.home());
  text.replace(QLatin1String("{config}"), server_.configPath());
  text.replace(QLatin1String("{file}"), QDir(zarn_.workDir()).filePath(QStringLiteral("app.bin")));
  text.replace(QLatin1String("{logs}"), logFolder());
  text.replace(QLatin1String("{request}"), request_);
  // Operation names are lowercase letters, digits and hyphens; a placeholder with other characters
  // stays in the text. {key-id:fw-async} captures "key-id" and "fw-async" and becomes that
  // operation's keyId in decimal.
  static const QRegularExpression operation(
      QStringLiteral("\\{(guid|spid|key-id|content-id):([a-z0-9-]+)\\}"));
  QRegularExpressionMatch match;
  while ((match = operation.match(text)).hasMatch()) {
    const SignOperationData op = data_.operation(match.captured(2));
    const QString field = match.captured(1);
    const QString value = field == QLatin1String("guid")     ? op.guid
                          : field == QLatin1String("spid")   ? op.spid
                          : field == QLatin1String("key-id") ? QString::number(op.keyId)
                                                             : op.contentId;
    // The offsets fit only the text just matched, so the loop searches again from the start after
    // each replacement. It ends because the values hold no such placeholder themselves.
    text.replace(match.capturedStart(), match.capturedLength(), value);
  }
  return text;
}

QStringList CliTest::expand(const QStringList& texts) const {
  QStringList result;
  for (const QString& text : texts) {
    result << expand(text);
  }
  return result;
}

void CliTest::runCase(const CliCase& row) {
  writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  if (row.setup != nullptr) {
    row.setup(*this);
  }
  // An ASSERT in the setup returns only from its own function; without this check the command
  // would run in a half-prepared home.
  if (HasFatalFailure()) {
    return;
  }
  // Forgets the setup's requests, so that the wire check counts only the row's own command.
  server_.clearRequests();

  // Expanded only now, because {request} is filled in by the setup.
  const ZarnResult result = zarn_.run(expand(row.args), row.input, expand(row.env));

  const std::string err = result.err.toStdString();
  EXPECT_FALSE(result.crashed) << err;
  EXPECT_EQ(result.exitCode, row.exitCode) << err;
  for (const QString& word : row.errWords) {
    EXPECT_TRUE(result.err.contains(expand(word).toUtf8()))
        << "missing: " << word.toStdString() << "\nstderr: " << err;
  }
  for (const QString& word : row.errAbsent) {
    EXPECT_FALSE(result.err.contains(expand(word).toUtf8()))
        << "present: " << word.toStdString() << "\nstderr: " << err;
  }
  for (const QString& word : row.outWords) {
    EXPECT_TRUE(result.out.contains(expand(word).toUtf8()))
        << "missing: " << word.toStdString() << "\nstdout: " << result.out.toStdString();
  }
  switch (row.wire) {
    case Wire::Any:
      break;
    case Wire::NoRequest:
      EXPECT_TRUE(server_.requests().empty());
      break;
    case Wire::NoSignPost:
      EXPECT_EQ(signPosts(), 0);
      break;
    case Wire::SignPost:
      EXPECT_EQ(signPosts(), 1);
      break;
  }
}

QList<QJsonObject> CliTest::jsonLines(const QByteArray& text) {
  QList<QJsonObject> objects;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) {
      continue;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // A bad line fails the test but still adds an empty object, so entries keep matching the
    // non-empty lines by position.
    EXPECT_TRUE(error.error == QJsonParseError::NoError && document.isObject())
        << "not a JSON object: " << line.toStdString();
    objects << document.object();
  }
  return objects;
}

bool CliTest::opensslVerifies(const QString& keyFile, const QString& signatureFile,
                              const QString& dataFile, const QString& digest, bool pss,
                              std::string* why) const {
  const QString pem = keyFile + QStringLiteral(".pem");
  // dgst -verify gets a PEM public key, so the PKCS#1 DER key is first rewritten beside keyFile,
  // "key.der" giving "key.der.pem".
  const ZarnResult converted = zarn_.runProgram(
      QStringLiteral("openssl"),
      {"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", keyFile, "-pubout", "-out", pem});
  if (converted.exitCode != 0) {
    if (why != nullptr) {
      *why = "openssl rsa: " + converted.err.toStdString();
    }
    return false;
  }
  QStringList verify{"dgst", "-" + digest, "-verify", pem, "-signature", signatureFile};
  if (pss) {
    // When verifying, -2 lets openssl read the salt length from the signature.
    verify << "-sigopt"
           << "rsa_padding_mode:pss"
           << "-sigopt"
           << "rsa_pss_saltlen:-2";
  }
  verify << dataFile;
  const ZarnResult verdict = zarn_.runProgram(QStringLiteral("openssl"), verify);
  if (verdict.exitCode == 0 && verdict.out.contains("Verified OK")) {
    return true;
  }
  if (why != nullptr) {
    *why = "openssl dgst: " + verdict.out.toStdString() + verdict.err.toStdString();
  }
  return false;
}

void CliTest::makePendingRequest() {
  // runCase() has already written the file; this serves tests that call the method directly.
  if (!QFileInfo::exists(expand(QStringLiteral("{file}")))) {
    writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  }
  const ZarnResult result = zarn_.run({"sign", expand(QStringLiteral("{file}")), "--guid",
                                       expand(QStringLiteral("{guid:fw-async}"))});
  ASSERT_EQ(result.exitCode, 2) << result.err.constData();
  request_ = signRequest(result.out).value(QLatin1String("id")).toString();
  // An empty id would turn {request} into an empty argument and make later failures misleading.
  ASSERT_FALSE(request_.isEmpty()) << result.out.constData();
}

void loggedInAsBuilder(CliTest& test) { test.loginAs(QStringLiteral("builder")); }

void pendingRequest(CliTest& test) {
  test.loginAs(QStringLiteral("builder"));
  if (!test.HasFatalFailure()) {
    test.makePendingRequest();
  }
}

void bothLoggedIn(CliTest& test) {
  test.loginAs(QStringLiteral("alice"));
  // Comes last because loginAs() makes its account the default.
  test.loginAs(QStringLiteral("builder"));
}

void noDefaultAccount(CliTest& test) {
  ASSERT_EQ(test.zarn_.run({"account", "add", "alice"}).exitCode, 0);
  ASSERT_EQ(test.zarn_.run({"account", "add", "builder"}).exitCode, 0);
  ASSERT_EQ(test.zarn_.run({"account", "remove", "alice"}).exitCode, 0);
}

}  // namespace zarn::test
