#include "control_routes.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "http_util.h"

namespace zarn::devserver {

namespace {

void send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_content(std::string(reply.body.constData(), static_cast<size_t>(reply.body.size())),
                       reply.contentType.toStdString());
}

bool jsonBody(const httplib::Request& request, QJsonObject& object, httplib::Response& response) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bodyBytes(request), &error);
  if (!doc.isObject()) {
    send(response,
         errorReply(400, QStringLiteral("The body must be a JSON object: ") + error.errorString()));
    return false;
  }
  object = doc.object();
  return true;
}

}  // namespace

void registerControlRoutes(httplib::Server& server, ServerContext& context) {
  ServerContext* ctx = &context;
  server.Get("/requests", [ctx](const httplib::Request&, httplib::Response& response) {
    send(response, jsonReply(200, {{QStringLiteral("requests"), ctx->requests.all()},
                                   {QStringLiteral("tls"), ctx->tls.snapshot()},
                                   {QStringLiteral("issued_tokens"),
                                    QJsonArray::fromStringList(ctx->tokens.issuedDigests())}}));
  });
  server.Delete("/requests", [ctx](const httplib::Request&, httplib::Response& response) {
    ctx->requests.clear();
    send(response, jsonReply(200, {{QStringLiteral("message"), QStringLiteral("cleared")}}));
  });
  // How many sign requests the server made, of every user.
  server.Get("/sign_requests", [ctx](const httplib::Request&, httplib::Response& response) {
    send(response, jsonReply(200, {{QStringLiteral("count"), ctx->signRequests.count()}}));
  });
  server.Get("/data", [ctx](const httplib::Request&, httplib::Response& response) {
    send(response, jsonReply(200, ctx->data.snapshot()->json));
  });
  server.Put("/data", [ctx](const httplib::Request& request, httplib::Response& response) {
    QJsonObject object;
    if (!jsonBody(request, object, response)) return;
    QString error;
    auto data = Data::parse(object, error);
    if (!data) {
      send(response, errorReply(400, error));
      return;
    }
    ctx->data.replace(std::move(data));
    send(response, jsonReply(200, {{QStringLiteral("message"), QStringLiteral("data replaced")}}));
  });
  server.Get("/faults", [ctx](const httplib::Request&, httplib::Response& response) {
    send(response, jsonReply(200, {{QStringLiteral("faults"), ctx->faults.list()}}));
  });
  server.Post("/faults", [ctx](const httplib::Request& request, httplib::Response& response) {
    QJsonObject object;
    if (!jsonBody(request, object, response)) return;
    QString error;
    const int id = ctx->faults.add(object, error);
    send(response, id < 0 ? errorReply(400, error) : jsonReply(200, {{QStringLiteral("id"), id}}));
  });
  server.Delete("/faults", [ctx](const httplib::Request&, httplib::Response& response) {
    ctx->faults.clear();
    send(response, jsonReply(200, {{QStringLiteral("message"), QStringLiteral("cleared")}}));
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty())
      send(response, errorReply(response.status, QStringLiteral("No such control endpoint")));
  });
}

}  // namespace zarn::devserver
