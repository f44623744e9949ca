// The permission reply as KVB::fetch_user_permissions rewrites it: the
// result is the KVB layout, within its size bound.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/json_limits.h"
#include "fuzz_support.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const QByteArray reply = fuzz::bytesOf(data, size);
  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::ConfigFile, fuzz::fuzzHome().config, ArgTypeId::File);
  arguments.addOutput(ArgNameId::Permissions, ArgTypeId::Json);
  // One canned reply with status 200 serves the whole workflow. A reply the library refuses ends
  // the run here, since only an accepted one has output to check.
  if (fuzz::runWorkflow({WorkflowScheme::Permissions, WorkflowScheme::Kvb, WorkflowScheme::Server},
                        MethodKind::Permissions, arguments, {{200, reply}}) != Ok) {
    return 0;
  }
  const QByteArray output = arguments.getOutputValue(ArgNameId::Permissions).toByteArray();
  // The bound grows with the reply; for an empty reply only the slack remains.
  if (output.size() > kMaxOutputGrowth * reply.size() + kOutputSlack) {
    fuzz::fail("the KVB document stays within its bound");
  }
  const QJsonDocument document = QJsonDocument::fromJson(output);
  // A missing member reads as undefined, which is no array, so leaving UserRights out fails just
  // as a wrong type does.
  if (!document.isObject() || !document.object().value("UserRights").isArray()) {
    fuzz::fail("the KVB document holds its UserRights", QString::fromUtf8(output.left(200)));
  }
  for (const QJsonValue& right : document.object().value("UserRights").toArray()) {
    if (!right.toObject().value("UseCases").isArray()) {
      fuzz::fail("every right holds its UseCases");
    }
    for (const QJsonValue& useCase : right.toObject().value("UseCases").toArray()) {
      const QJsonValue contentId = useCase.toObject().value("ContentID");
      // The member may be absent, but null or a number fails. The prefix is case-sensitive: "0x1F"
      // and "" pass, "1F" and "0X1F" do not.
      if (!contentId.isUndefined() &&
          (!contentId.isString() ||
           (!contentId.toString().isEmpty() && !contentId.toString().startsWith("0x")))) {
        fuzz::fail("a ContentID is empty or starts with 0x");
      }
    }
  }
  return 0;
}
