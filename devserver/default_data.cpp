#include "default_data.h"

#include <QJsonArray>

namespace zarn::devserver {

namespace {

const QString kFirmware = QStringLiteral("3f6c1a52-7d0e-4b8a-9c11-5e2f8a0b7d01");
const QString kDesktop = QStringLiteral("3f6c1a52-7d0e-4b8a-9c11-5e2f8a0b7d02");

QJsonObject user(const char* name, const char* password, bool generic) {
  return {{QStringLiteral("name"), QLatin1String(name)},
          {QStringLiteral("password"), QLatin1String(password)},
          {QStringLiteral("generic"), generic}};
}

QJsonObject project(const char* name, const QString& guid, const char* spid) {
  return {{QStringLiteral("name"), QLatin1String(name)},
          {QStringLiteral("guid"), guid},
          {QStringLiteral("spid"), QLatin1String(spid)}};
}

struct OpSpec {
  const char* name;
  int guidSuffix;
  const QString* project;
  int keyId;
  const char* contentId;
  int keySize;
  bool payloadRequired;
  const char* algorithm;
  int pendingPolls;
  QJsonObject permissions;
};

QJsonObject operation(const OpSpec& op) {
  return {{QStringLiteral("name"), QLatin1String(op.name)},
          {QStringLiteral("guid"), QStringLiteral("9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e%1")
                                       .arg(op.guidSuffix, 2, 10, QLatin1Char('0'))},
          {QStringLiteral("project"), *op.project},
          {QStringLiteral("key_id"), op.keyId},
          {QStringLiteral("content_id"), QLatin1String(op.contentId)},
          {QStringLiteral("key_size"), op.keySize},
          {QStringLiteral("payload_required"), op.payloadRequired},
          {QStringLiteral("hashing_algorithm"), QLatin1String(op.algorithm)},
          {QStringLiteral("pending_polls"), op.pendingPolls},
          {QStringLiteral("permissions"), op.permissions}};
}

QJsonArray perms(std::initializer_list<const char*> names) {
  QJsonArray array;
  for (const char* name : names) array.append(QLatin1String(name));
  return array;
}

}  // namespace

QJsonObject defaultData() {
  const QJsonArray signer = perms({"signers", "viewers"});
  const QJsonArray viewer = perms({"viewers"});
  const QJsonArray approver = perms({"viewers", "approvers"});
  const QString bu = QStringLiteral("builder");
  const QString al = QStringLiteral("alice");
  const OpSpec ops[] = {
      {"fw-release-sha256",
       1,
       &kFirmware,
       1,
       "c0de01",
       2048,
       false,
       "SHA256",
       0,
       {{bu, signer}, {al, signer}}},
      {"fw-release-sha384", 2, &kFirmware, 2, "c0de02", 2048, false, "SHA384", 0, {{bu, signer}}},
      {"fw-release-sha512", 3, &kFirmware, 3, "c0de03", 2048, false, "SHA512", 0, {{bu, signer}}},
      {"fw-payload",
       4,
       &kFirmware,
       4,
       "c0de04",
       2048,
       true,
       "SHA256",
       0,
       {{bu, signer}, {al, signer}}},
      {"fw-async", 5, &kFirmware, 5, "c0de05", 2048, false, "SHA256", 2, {{bu, signer}}},
      {"fw-rsa3072", 6, &kFirmware, 6, "c0de06", 3072, false, "SHA256", 0, {{bu, signer}}},
      {"desk-audit",
       7,
       &kDesktop,
       1,
       "d0de01",
       2048,
       false,
       "SHA256",
       0,
       {{bu, approver}, {al, signer}}},
      {"desk-viewonly",
       8,
       &kDesktop,
       2,
       "d0de02",
       2048,
       false,
       "SHA256",
       0,
       {{bu, viewer}, {al, viewer}}},
  };
  QJsonArray operations;
  for (const OpSpec& op : ops) operations.append(operation(op));
  return {
      {QStringLiteral("token_lifetime_seconds"), 3600},
      {QStringLiteral("users"),
       QJsonArray{user("builder", "builder-pass", true), user("alice", "alice-pass", false),
                  user("carol", "carol-pass", true)}},
      {QStringLiteral("projects"), QJsonArray{project("Firmware", kFirmware, "5A1D0001"),
                                              project("Desktop", kDesktop, "5A1D0002")}},
      {QStringLiteral("sign_operations"), operations},
  };
}

}  // namespace zarn::devserver
