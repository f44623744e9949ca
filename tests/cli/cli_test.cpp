#include "cli_test.h"

#include <QRegularExpression>

namespace zarn::test {

QString CliTest::expand(QString text) const {
  text.replace(QLatin1String("{work}"), zarn_.workDir());
  text.replace(QLatin1String("{home}"), zarn_.home());
  text.replace(QLatin1String("{config}"), server_.configPath());
  text.replace(QLatin1String("{file}"), QDir(zarn_.workDir()).filePath(QStringLiteral("app.bin")));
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
  if (HasFatalFailure()) {
    return;
  }
  server_.clearRequests();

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

void loggedInAsBuilder(CliTest& test) { test.loginAs(QStringLiteral("builder")); }

void bothLoggedIn(CliTest& test) {
  test.loginAs(QStringLiteral("alice"));
  test.loginAs(QStringLiteral("builder"));
}

void noDefaultAccount(CliTest& test) {
  ASSERT_EQ(test.zarn_.run({"account", "add", "alice"}).exitCode, 0);
  ASSERT_EQ(test.zarn_.run({"account", "add", "builder"}).exitCode, 0);
  ASSERT_EQ(test.zarn_.run({"account", "remove", "alice"}).exitCode, 0);
}

}  // namespace zarn::test
