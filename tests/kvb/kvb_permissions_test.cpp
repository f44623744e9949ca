// KVB::fetch_user_permissions hands back the permissions in the KVB layout:
// only sign operations the user may sign with, Key IDs as numbers where
// they are numbers and Content IDs with their "0x" prefix.
#include <gtest/gtest.h>

#include <ostream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "debug_log_level.h"
#include "devserver.h"
#include "kvb_host.h"
#include "log_watch.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

namespace dd = devdata;

// The starting values match no successful call: status is -1, and fetchPermissions replaces code
// with what the call wrote. A test that expects 0 therefore can't pass on a result that was never
// filled in.
struct PermissionsCall {
  int status = -1;
  unsigned code = 0;
  QString text;
};

// Runs the export once with the host's configuration and gathers the return value, the code word
// and the text. The text goes through takeText on success and failure alike, so the tests compare
// a QString and never handle the raw pointer.
PermissionsCall fetchPermissions(const KvbHost& host) {
  char* permissions = nullptr;
  // Cast to unsigned below, -1 becomes 0xFFFFFFFF. A call that leaves the code word alone thus
  // fails a comparison with 0u.
  int code = -1;
  PermissionsCall call;
  call.status = KVB::fetch_user_permissions(&permissions, host.config(), &code);
  call.code = static_cast<unsigned>(code);
  call.text = QString::fromUtf8(takeText(permissions));
  return call;
}

// Text that isn't JSON, or whose top level isn't an object, gives an empty object. The expected
// documents all hold "UserRights", so such text can't compare equal to one of them. Whitespace and
// member order are lost here.
QJsonObject parsed(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

class KvbPermissions : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a failed login shows up as
  // itself and not as a permissions error. GoogleTest builds a new fixture, and with it a new
  // host_, for each test.
  void SetUp() override { ASSERT_TRUE(host_.login(dd::kBuilder, dd::kBuilderPassword)); }
  KvbHost host_;
};

// Builds the entry expected for one operation of the development data: the Key ID as a JSON
// number, and the Content ID with "0x" put in front, because the data holds it without the prefix.
QJsonObject useCase(const dd::SignOp& op) {
  return {{QStringLiteral("Name"), QLatin1String(op.name)},
          {QStringLiteral("guid"), QLatin1String(op.guid)},
          {QStringLiteral("KeyID"), op.keyId},
          {QStringLiteral("ContentID"), QStringLiteral("0x") + QLatin1String(op.contentId)}};
}

TEST_F(KvbPermissions, DefaultDataListsOnlyWhatTheUserMaySignWith) {
  const PermissionsCall call = fetchPermissions(host_);

  ASSERT_EQ(call.status, 0);
  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  // builder signs every Firmware operation and only views or approves on Desktop.
  const QJsonArray firmwareUseCases{useCase(dd::kSha256), useCase(dd::kSha384),
                                    useCase(dd::kSha512), useCase(dd::kPayload),
                                    useCase(dd::kAsync),  useCase(dd::kRsa3072)};
  // JSON arrays compare in order, so Firmware must come before Desktop and the use cases must
  // follow the sequence above. Desktop stays in the list with an empty "UseCases" array: a project
  // without signable operations is not dropped.
  const QJsonObject expected{
      {QStringLiteral("UserRights"),
       QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Firmware")},
                              {QStringLiteral("guid"), QLatin1String(dd::kFirmwareGuid)},
                              {QStringLiteral("SPID"), QLatin1String(dd::kFirmwareSpid)},
                              {QStringLiteral("UseCases"), firmwareUseCases}},
                  QJsonObject{{QStringLiteral("Name"), QStringLiteral("Desktop")},
                              {QStringLiteral("guid"), QLatin1String(dd::kDesktopGuid)},
                              {QStringLiteral("SPID"), QLatin1String(dd::kDesktopSpid)},
                              {QStringLiteral("UseCases"), QJsonArray{}}}}}};
  // The comparison of parsed objects reports a difference in content. The byte comparison after it
  // also fixes the layout, that is the indentation, the member order and the final line break,
  // which parsing would hide.
  EXPECT_EQ(parsed(call.text), expected) << call.text.toStdString();
  EXPECT_EQ(call.text.toUtf8(), QJsonDocument(expected).toJson(QJsonDocument::Indented));
}

// The frame's debug lines of a call, in the order written. No other test of
// this program logs at debug level, so these lines are this call's own.
QStringList frameLines(const QString& log) {
  // The order within this list has no effect on the result. The outer loop walks the log, so the
  // log alone decides the order that is returned.
  static const QStringList kFrameLines{
      QStringLiteral("Registering inputs"), QStringLiteral("Registering outputs"),
      QStringLiteral("Creating work flow engine"), QStringLiteral("Setting up method attributes")};
  QStringList found;
  for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    for (const QString& frameLine : kFrameLines) {
      // Matching at the end of the line ignores whatever stands before the level, and "DEBUG "
      // directly before the phrase keeps out a longer message that merely ends in the same words.
      if (line.endsWith(QStringLiteral("DEBUG ") + frameLine)) {
        found << frameLine;
      }
    }
  }
  return found;
}

TEST_F(KvbPermissions, FrameLinesComeInTheOrderOfEachPermissionsExport) {
  // Has to stay in scope for both exports, since the lines compared below are debug lines.
  const DebugLogLevel debug;
  const QStringList registering{QStringLiteral("Registering inputs"),
                                QStringLiteral("Registering outputs")};
  const QString engine = QStringLiteral("Creating work flow engine");
  const QString attributes = QStringLiteral("Setting up method attributes");

  const LogWatch kvbLog;
  ASSERT_EQ(fetchPermissions(host_).code, 0u);
  // kvbLog is read before the second export runs, so that export's lines can't get into this list.
  // The two exports differ in the last two lines: engine before attributes here, attributes before
  // engine for ZARN.
  EXPECT_EQ(frameLines(kvbLog.appended()), (registering + QStringList{engine, attributes}));

  // The ZARN export keeps the order of the other exports.
  const LogWatch zarnLog;
  char* permissions = nullptr;
  int code = -1;
  // This export takes the configuration first and the text pointer second, the reverse of the KVB
  // one. Success is read from the code word here, not from a return value.
  ZARN::fetch_user_permissions(host_.config(), &permissions, &code);
  takeText(permissions);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(frameLines(zarnLog.appended()), (registering + QStringList{attributes, engine}));
}

// ---- crafted server documents --------------------------------------------

QJsonObject serverOperation(const QString& name, const QJsonArray& permissions,
                            const QJsonObject& tags) {
  // The guid is derived from the name, "op" giving "op-guid", so that kvbUseCase can build the
  // matching expected entry from the name alone. The two functions must change together.
  return {{QStringLiteral("name"), name},
          {QStringLiteral("guid"), name + QStringLiteral("-guid")},
          {QStringLiteral("permissions"), permissions},
          {QStringLiteral("tags"), tags}};
}

// The entry "signers" in the permissions is what gets an operation into the KVB document;
// "viewers" alone doesn't, as viewer() shows. Key ID and Content ID are JSON values, so a case can
// send a number or a text.
QJsonObject signer(const QString& name, const QJsonValue& keyId, const QJsonValue& contentId) {
  return serverOperation(
      name, {QStringLiteral("viewers"), QStringLiteral("signers")},
      {{QStringLiteral("key_id"), keyId}, {QStringLiteral("content_id"), contentId}});
}

// Carries a complete pair of tags on purpose. When such an operation is left out of the result,
// the cause can only be its permissions and not a tag it lacks.
QJsonObject viewer(const QString& name) {
  return serverOperation(name, {QStringLiteral("viewers"), QStringLiteral("approvers")},
                         {{QStringLiteral("key_id"), QStringLiteral("9")},
                          {QStringLiteral("content_id"), QStringLiteral("ffff")}});
}

// Name, guid and SPID are fixed and appear again in kvbDocument. A change here needs the same
// change there, or the document comparisons fail for a reason that has nothing to do with their
// case.
QJsonObject serverProject(const QJsonArray& operations) {
  return {
      {QStringLiteral("name"), QStringLiteral("Firmware")},
      {QStringLiteral("guid"), QLatin1String(dd::kFirmwareGuid)},
      {QStringLiteral("tags"), QJsonObject{{QStringLiteral("spid"), QStringLiteral("5A1D0001")}}},
      {QStringLiteral("sign_operations"), operations}};
}

// "count" always equals the number of projects here, which the client insists on. The cases that
// need a wrong or absent count alter the finished document with withMember or withoutMember.
QJsonObject serverDocument(const QJsonArray& projects) {
  return {{QStringLiteral("count"), projects.size()}, {QStringLiteral("projects"), projects}};
}

// The counterpart of signer() on the KVB side: the tags "key_id" and "content_id" move up into the
// entry as "KeyID" and "ContentID", and the permissions disappear.
QJsonObject kvbUseCase(const QString& name, const QJsonValue& keyId, const QJsonValue& contentId) {
  return {{QStringLiteral("Name"), name},
          {QStringLiteral("guid"), name + QStringLiteral("-guid")},
          {QStringLiteral("KeyID"), keyId},
          {QStringLiteral("ContentID"), contentId}};
}

QJsonObject kvbDocument(const QJsonArray& useCases) {
  return {{QStringLiteral("UserRights"),
           QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Firmware")},
                                  {QStringLiteral("guid"), QLatin1String(dd::kFirmwareGuid)},
                                  {QStringLiteral("SPID"), QStringLiteral("5A1D0001")},
                                  {QStringLiteral("UseCases"), useCases}}}}};
}

// One sign operation with these tags, transformed.
struct TagCase {
  const char* name;
  // What the server sends in the tags; the pair below is what the KVB document must then hold.
  // QJsonValue keeps the type, so the number 1701 and the text "1701" are different values in the
  // comparison.
  QJsonValue keyId, contentId;
  QJsonValue kvbKeyId, kvbContentId;
  bool warns;  // about a Key ID that is no number
};

// Test names and failure reports show the case by its name.
void PrintTo(const TagCase& testCase, std::ostream* out) { *out << testCase.name; }

// Declared ahead because the test below uses it before its definition.
bool keyIdWarned(const KvbHost& host, const QJsonValue& keyId);

class KvbPermissionTags : public KvbPermissions, public ::testing::WithParamInterface<TagCase> {};

TEST_P(KvbPermissionTags, AreRewrittenIntoKvbValues) {
  const TagCase& c = GetParam();
  host_.answer(
      "P2", serverDocument({serverProject({signer(QStringLiteral("op"), c.keyId, c.contentId)})}));

  const PermissionsCall call = fetchPermissions(host_);

  ASSERT_EQ(call.code, 0u) << std::hex << call.code;
  // The whole document is compared, so a change to the name, guid or project members would fail
  // the case as well, not just a wrong tag value.
  EXPECT_EQ(parsed(call.text),
            kvbDocument({kvbUseCase(QStringLiteral("op"), c.kvbKeyId, c.kvbContentId)}))
      << call.text.toStdString();
  // Checked in both directions: a case without a bad Key ID fails if a warning about it turns up
  // in the log.
  EXPECT_EQ(keyIdWarned(host_, c.keyId), c.warns);
}

// The warning must name this case's Key ID.
bool keyIdWarned(const KvbHost& host, const QJsonValue& keyId) {
  // The cases use distinct Key IDs, 1701 to 1707, so a warning logged for one case isn't taken for
  // another's. A new case needs a number of its own.
  const QString value = keyId.isString() ? keyId.toString() : QString::number(keyId.toInt());
  for (const QString& line : host.logLines()) {
    if (line.contains(
            QLatin1String("Type conversion (from string to int) for KeyID failed. Value:")) &&
        line.contains(value)) {
      return true;
    }
  }
  return false;
}

// Digits sent as text become a number, while "1703z" stays text and warns. A Content ID gains "0x"
// unless it already starts with exactly that: "c0de01" becomes "0xc0de01", but "0Xc0de01" becomes
// "0x0Xc0de01", because the upper-case X doesn't count as the prefix. An empty Content ID gets no
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Values, KvbPermissionTags,
    ::testing::Values(TagCase{"KeyIdDigitsBecomeANumber", QStringLiteral("1701"),
                              QStringLiteral("0xc0de01"), 1701, QStringLiteral("0xc0de01"), false},
                      TagCase{"KeyIdNumberStaysANumber", 1702, QStringLiteral("0xc0de01"), 1702,
                              QStringLiteral("0xc0de01"), false},
                      TagCase{"KeyIdTextStaysTextWithAWarning", QStringLiteral("1703z"),
                              QStringLiteral("0xc0de01"), QStringLiteral("1703z"),
                              QStringLiteral("0xc0de01"), true},
                      TagCase{"ContentIdWithoutPrefixGainsIt", 1704, QStringLiteral("c0de01"), 1704,
                              QStringLiteral("0xc0de01"), false},
                      TagCase{"ContentIdWithPrefixIsKept", 1705, QStringLiteral("0xc0de01"), 1705,
                              QStringLiteral("0xc0de01"), false},
                      TagCase{"ContentIdUpperCasePrefixGainsOneMore", 1706,
                              QStringLiteral("0Xc0de01"), 1706, QStringLiteral("0x0Xc0de01"),
                              false},
                      TagCase{"ContentIdEmptyStaysEmpty", 1707, QString(), 1707, QString(), false}),
    [](const ::testing::TestParamInfo<TagCase>& testCase) { return testCase.param.name; });

// Whole documents that differ only in data.
struct DocumentCase {
  const char* name;
  QJsonObject server;
  unsigned code;
  QJsonObject kvb;  // when code is 0
};

// Test names and failure reports show the case by its name.
void PrintTo(const DocumentCase& testCase, std::ostream* out) { *out << testCase.name; }

class KvbPermissionDocuments : public KvbPermissions,
                               public ::testing::WithParamInterface<DocumentCase> {};

// The failing cases of the table all break the rule on "count", so the failure branch looks for
// that one message. A case that fails for another reason would need its expected message in
// DocumentCase.
TEST_P(KvbPermissionDocuments, TransformOrFailAsAWhole) {
  const DocumentCase& c = GetParam();
  host_.answer("P2", c.server);

  const PermissionsCall call = fetchPermissions(host_);

  EXPECT_EQ(call.code, c.code) << std::hex << call.code;
  if (c.code == 0) {
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(parsed(call.text), c.kvb) << call.text.toStdString();
  } else {
    EXPECT_EQ(call.status, 1);
    EXPECT_TRUE(host_.logContains(QStringLiteral(
        "'count' value in the response didn't match the number of 'projects' entries")));
  }
}

// The object is taken by value, so the change is made on a copy. In withMember, insert replaces a
// member of the same name, which is how "count" gets its wrong value.
QJsonObject withoutMember(QJsonObject object, const char* name) {
  object.remove(QLatin1String(name));
  return object;
}

QJsonObject withMember(QJsonObject object, const char* name, const QJsonValue& value) {
  object.insert(QLatin1String(name), value);
  return object;
}

// One project with a count of 2 is refused, and so is one project with no count. Of the operations
// a, b, c and d, only b and d are signable, and they end up next to each other as entries 0 and 1.
// A project without tags loses the "SPID" member entirely instead of getting an empty one.
INSTANTIATE_TEST_SUITE_P(
    Documents, KvbPermissionDocuments,
    ::testing::Values(
        DocumentCase{
            "NoProjects", serverDocument({}), 0, {{QStringLiteral("UserRights"), QJsonArray{}}}},
        DocumentCase{"CountAboveTheProjects",
                     withMember(serverDocument({serverProject({})}), "count", 2),
                     ZARN_CODE_INVALID_SERVER_RESPONSE,
                     {}},
        DocumentCase{"CountMissingWithOneProject",
                     withoutMember(serverDocument({serverProject({})}), "count"),
                     ZARN_CODE_INVALID_SERVER_RESPONSE,
                     {}},
        DocumentCase{
            "SignersKeptInOrderWithoutGaps",
            serverDocument({serverProject({viewer(QStringLiteral("a")),
                                           signer(QStringLiteral("b"), 2, QStringLiteral("b2")),
                                           viewer(QStringLiteral("c")),
                                           signer(QStringLiteral("d"), 4, QStringLiteral("d4"))})}),
            0,
            kvbDocument({kvbUseCase(QStringLiteral("b"), 2, QStringLiteral("0xb2")),
                         kvbUseCase(QStringLiteral("d"), 4, QStringLiteral("0xd4"))})},
        DocumentCase{
            "ProjectWithoutTagsHasNoSpid",
            serverDocument({withoutMember(serverProject({}), "tags")}),
            0,
            {{QStringLiteral("UserRights"),
              QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Firmware")},
                                     {QStringLiteral("guid"), QLatin1String(dd::kFirmwareGuid)},
                                     {QStringLiteral("UseCases"), QJsonArray{}}}}}}}),
    [](const ::testing::TestParamInfo<DocumentCase>& testCase) { return testCase.param.name; });

}  // namespace
}  // namespace zarn::test
