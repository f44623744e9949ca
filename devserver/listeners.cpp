#include "listeners.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <QJsonDocument>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "auth_routes.h"
#include "connection_faults.h"
#include "control_routes.h"
#include "http_util.h"
#include "reply_faults.h"
#include "signing_routes.h"

namespace zarn::devserver {

namespace {

// The suites the client offers that use an RSA certificate, strongest last
// resort first; TLS 1.3 stays available with OpenSSL's default suites.
const char* const kNormalCiphers =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384";
// A sound suite that the client does not offer, so the handshake must fail.
const char* const kForeignCipher = "AES128-GCM-SHA256";
// Key exchange groups that a client asks for last, if at all.
const char* const kOtherGroups = "P-521:X448";
constexpr std::size_t kWorkerThreads = 64;
// cpp-httplib listens with a backlog of 5 (Debian's library is built so):
// from 16 clients connecting at once, the rest wait a second for a SYN
// retransmit. Listening again on the bound socket sets a longer one.
constexpr int kListenBacklog = 1024;

bool loadIdentity(SSL_CTX& ctx, const QString& cert, const QString& key) {
  return SSL_CTX_use_certificate_chain_file(&ctx, cert.toLocal8Bit().constData()) == 1 &&
         SSL_CTX_use_PrivateKey_file(&ctx, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(&ctx) == 1;
}

const std::set<std::string> kPseudoHeaders = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                              "LOCAL_PORT"};

// A large body is kept only in its first part: in full, and as Base64 text
// in a QString, a gigabyte of payload would need several gigabytes here.
QByteArray recordedBody(const httplib::Request& request) {
  const std::size_t size = std::min(request.body.size(), kLargeBodyBytes);
  return QByteArray(request.body.data(), static_cast<int>(size));
}

QJsonObject record(ServerContext& context, const QString& listener, const httplib::Request& request,
                   const Target& target, qint64 bodySize) {
  QJsonObject headers;
  for (const auto& header : request.headers) {
    if (kPseudoHeaders.count(header.first) != 0) continue;
    const QString name = QString::fromStdString(header.first).toLower();
    const QString value = QString::fromStdString(header.second);
    const QString earlier = headers.value(name).toString();
    headers.insert(name, earlier.isEmpty() ? value : earlier + QStringLiteral(", ") + value);
  }
  QJsonObject entry = TlsStats::connectionRecord(request.ssl);
  entry.insert(QStringLiteral("listener"), listener);
  entry.insert(QStringLiteral("method"), QString::fromStdString(request.method));
  entry.insert(QStringLiteral("path"), target.rawPath);
  entry.insert(QStringLiteral("query"), target.rawQuery);
  entry.insert(QStringLiteral("headers"), headers);
  entry.insert(QStringLiteral("body"), QString::fromLatin1(recordedBody(request).toBase64()));
  entry.insert(QStringLiteral("body_size"),
               bodySize < 0 ? static_cast<qint64>(request.body.size()) : bodySize);
  // The listener's handshakes so far: a request on a kept-alive connection
  // adds none.
  entry.insert(QStringLiteral("handshakes"), context.tls.handshakes(listener));
  return entry;
}

void send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_content(std::string(reply.body.constData(), static_cast<size_t>(reply.body.size())),
                       reply.contentType.toStdString());
  for (const auto& [name, value] : reply.headers)
    response.set_header(name.toStdString(), value.toStdString());
}

using Handler = Reply (*)(ServerContext&, const httplib::Request&, Target);

// One request on a service listener: record it, let faults replace or alter
// the handling, and never let an exception reach the listener's thread.
void serve(ServerContext& context, const QString& listener, bool signingRoutes, Handler handler,
           const httplib::Request& request, httplib::Response& response, qint64 bodySize = -1) {
  context.tls.setBusy(request.ssl, true);
  const Target target = parseTarget(request);
  context.requests.add(record(context, listener, request, target, bodySize));
  const QString method = QString::fromStdString(request.method);

  Reply reply;
  bool handled = false;
  // A fault that takes the connection: the reply httplib writes goes nowhere.
  std::optional<Fault> connectionFault;
  for (const Fault& fault :
       context.faults.take(true, listener, method, target.rawPath, signingRoutes)) {
    if (fault.takesConnection()) {
      abandonConnection(request, fault.kind == Fault::Kind::Reset);
      reply = errorReply(503, QStringLiteral("The connection was dropped"));
      connectionFault = fault;
      handled = true;
      break;
    }
    if (fault.kind == Fault::Kind::Delay) {
      context.stop.waitFor(fault.ms);
    } else if (fault.kind == Fault::Kind::Hang) {
      context.stop.waitForever();
      reply = errorReply(503, QStringLiteral("The server is stopping"));
      handled = true;
      break;
    } else if (fault.kind == Fault::Kind::RefuseToken) {
      reply = errorReply(401, QStringLiteral("The token was refused"));
      handled = true;
      break;
    } else {
      reply.status = fault.status;
      reply.body = fault.body;
      reply.contentType =
          fault.contentType.isEmpty() ? QByteArray("text/plain") : fault.contentType;
      reply.headers = fault.headers;
      handled = true;
      break;
    }
  }
  if (!handled) {
    try {
      reply = handler(context, request, target);
    } catch (const std::exception&) {
      reply = errorReply(500, QStringLiteral("Internal server error"));
    }
    for (const Fault& fault :
         context.faults.take(false, listener, method, target.rawPath, signingRoutes)) {
      if (!fault.takesConnection()) {
        applyReplyFault(context, fault, reply);
      } else if (!connectionFault) {
        connectionFault = fault;
      }
    }
    if (connectionFault) {
      if (connectionFault->kind == Fault::Kind::Close ||
          connectionFault->kind == Fault::Kind::Reset) {
        abandonConnection(request, connectionFault->kind == Fault::Kind::Reset);
      } else {
        writeFaultyReply(context, request, *connectionFault, reply);
      }
    }
  }
  send(response, reply);
  // Paths and status only: headers and bodies carry credentials and tokens.
  std::fprintf(stderr, "zarn-devserver: %s %s %s -> %d\n", listener.toUtf8().constData(),
               request.method.c_str(), target.rawPath.toUtf8().constData(), reply.status);
}

// A sign request on the sink listener: the body is read and dropped as it
// arrives, and the request is answered at once as accepted and pending, so
// that a client's upload is measured against nothing but the network.
void sink(ServerContext& context, const QString& listener, const httplib::Request& request,
          httplib::Response& response, const httplib::ContentReader& reader) {
  context.tls.setBusy(request.ssl, true);
  qint64 received = 0;
  reader([&received](const char* /*data*/, size_t length) {
    received += static_cast<qint64>(length);
    return true;
  });
  Handler pending = [](ServerContext&, const httplib::Request&, Target) {
    return jsonReply(
        200,
        {{QStringLiteral("sign_request"),
          QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {QStringLiteral("status"), QStringLiteral("pending")}}}});
  };
  serve(context, listener, true, pending, request, response, received);
}

}  // namespace

Listeners::Listeners(ServerContext& context) : context_(context) {}

Listeners::~Listeners() { stop(); }

bool Listeners::add(const QString& name, Tls tls, quint16 port, const QString& basePath,
                    QString& error) {
  const DirLayout& dir = context_.layout;
  std::unique_ptr<httplib::Server> server;
  if (tls == Tls::None) {
    server = std::make_unique<httplib::Server>();
  } else {
    const QString cert = tls == Tls::OtherCa        ? dir.otherServerCert
                         : tls == Tls::Intermediate ? dir.intermediateServerChain
                                                    : dir.serverCert;
    TlsStats* tlsStats = &context_.tls;
    auto setup = [tls, cert, key = dir.serverKey, tlsStats, name](SSL_CTX& ctx) {
      SSL_CTX_set_options(
          &ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
      tlsStats->attach(ctx, name);
      if (tls == Tls::BadCipher) {
        return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_max_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(&ctx, kForeignCipher) == 1 && loadIdentity(ctx, cert, key);
      }
      if (tls == Tls::OtherGroups) {
        return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(&ctx, kNormalCiphers) == 1 &&
               SSL_CTX_set1_groups_list(&ctx, kOtherGroups) == 1 && loadIdentity(ctx, cert, key);
      }
      if (tls == Tls::Tls13Only) {
        return SSL_CTX_set_min_proto_version(&ctx, TLS1_3_VERSION) == 1 &&
               loadIdentity(ctx, cert, key);
      }
      return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
             SSL_CTX_set_cipher_list(&ctx, kNormalCiphers) == 1 && loadIdentity(ctx, cert, key);
    };
    server = std::make_unique<httplib::SSLServer>(setup);
  }
  if (!server->is_valid()) {
    error = QStringLiteral("cannot set up TLS for the ") + name + QStringLiteral(" listener");
    return false;
  }
  // A client that keeps its connection open is served on it for as long as
  // it likes: the default of 5 requests would make every measure of
  // connection reuse a measure of reconnecting. Idle connections are shut
  // down at stop(), so the timeout never holds a stop up.
  server->set_keep_alive_max_count(std::size_t{1} << 30);
  server->set_keep_alive_timeout(10);
  server->set_read_timeout(10);
  // Each kept-alive connection holds a worker while it waits: room for many
  // clients at once.
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Called once a reply is written: the connection waits for the next request.
  TlsStats* stats = &context_.tls;
  server->set_logger([stats](const httplib::Request& request, const httplib::Response&) {
    stats->setBusy(request.ssl, false);
  });
  // A sign request in payload mode carries the data as Base64: 1 GiB of data
  // makes a body of about 1.4 GB.
  server->set_payload_max_length(std::size_t{2} << 30);
  server->set_tcp_nodelay(true);

  if (tls == Tls::None) {
    registerControlRoutes(*server, context_);
  } else if (tls == Tls::Sink) {
    ServerContext* context = &context_;
    server->Get(".*",
                [context, name](const httplib::Request& request, httplib::Response& response) {
                  serve(*context, name, true, &handleSigning, request, response);
                });
    server->Post(".*", [context, name](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
      sink(*context, name, request, response, reader);
    });
  } else {
    const bool signing = name != QLatin1String("auth");
    const Handler handler = signing ? &handleSigning : &handleAuth;
    ServerContext* context = &context_;
    auto route = [context, name, signing, handler](const httplib::Request& request,
                                                   httplib::Response& response) {
      serve(*context, name, signing, handler, request, response);
    };
    server->Get(".*", route);
    server->Post(".*", route);
    server->Put(".*", route);
    server->Delete(".*", route);
    server->Patch(".*", route);
    server->Options(".*", route);
  }

  // The listening socket, as the server makes it (before it binds).
  auto listening = std::make_shared<int>(-1);
  server->set_socket_options([listening](socket_t sock) {
    httplib::default_socket_options(sock);
    *listening = sock;
  });
  int bound = port;
  if (port == 0) {
    bound = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound > 0 && (*listening < 0 || ::listen(*listening, kListenBacklog) != 0)) bound = -1;
  if (bound <= 0) {
    error = QStringLiteral("cannot listen on 127.0.0.1 port %1 for the %2 listener")
                .arg(port)
                .arg(name);
    return false;
  }
  const QString scheme = tls == Tls::None ? QStringLiteral("http") : QStringLiteral("https");
  urls_.insert(name, QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(bound).arg(basePath));
  Entry entry;
  entry.name = name;
  entry.server = std::move(server);
  httplib::Server* raw = entry.server.get();
  entry.thread = std::thread([raw] { raw->listen_after_bind(); });
  entries_.push_back(std::move(entry));
  // stop() is ignored until the accept loop runs, so a listener counts as
  // started only once it does; otherwise an early stop could never end it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!raw->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      error = QStringLiteral("the ") + name + QStringLiteral(" listener did not start");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool Listeners::start(const Options& options, QString& error) {
  const QString signing = context_.signingBase;
  const bool ok =
      add(QStringLiteral("signing"), Tls::Normal, options.signingPort, signing, error) &&
      add(QStringLiteral("auth"), Tls::Normal, options.authPort, context_.authBase, error) &&
      add(QStringLiteral("control"), Tls::None, options.controlPort, QStringLiteral("/"), error) &&
      (!options.otherCaListener ||
       add(QStringLiteral("other_ca"), Tls::OtherCa, 0, signing, error)) &&
      (!options.badCipherListener ||
       add(QStringLiteral("bad_cipher"), Tls::BadCipher, 0, signing, error)) &&
      (!options.tls13OnlyListener ||
       add(QStringLiteral("tls13_only"), Tls::Tls13Only, 0, signing, error)) &&
      (!options.intermediateListener ||
       add(QStringLiteral("intermediate"), Tls::Intermediate, 0, signing, error)) &&
      (!options.otherGroupsListener ||
       add(QStringLiteral("other_groups"), Tls::OtherGroups, 0, signing, error)) &&
      (!options.sinkListener || add(QStringLiteral("sink"), Tls::Sink, 0, signing, error));
  if (!ok) stop();
  return ok;
}

void Listeners::stop() {
  context_.stop.trigger();
  for (Entry& entry : entries_) {
    entry.server->stop();
  }
  // Workers wait on kept-alive connections until their client speaks or the
  // connection ends: end them, until every listener has let its workers go.
  const auto running = [this] {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& entry) { return entry.server->is_running(); });
  };
  while (running()) {
    context_.tls.shutDownIdleConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (Entry& entry : entries_)
    if (entry.thread.joinable()) entry.thread.join();
  entries_.clear();
}

}  // namespace zarn::devserver
