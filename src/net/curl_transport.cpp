#include "net/curl_transport.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "logging/fork_safe_mutex.h"
#include "logging/log.h"
#include "net/sigpipe_guard.h"
#include "net/tls_policy.h"

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the wait for a connection; the no-progress timeout bounds the rest.
constexpr long kMaxConnectTimeoutMs = 30000;
// Connections unused for longer are not taken for a new request.
constexpr long kMaxConnectionIdleSeconds = 60;
// Large bodies go out in large pieces.
constexpr long kUploadBufferBytes = 512 * 1024;
// A request not answered within this long keeps its call waiting: the lines
// the call holds back (log_sink.h) are written then, so that they are in
// the file while it waits. A reply that comes sooner is only a moment in
// the call, whose lines then go out with its next ones in one write.
constexpr auto kQuickReply = std::chrono::milliseconds(20);

// The header lines carry credentials: wiped before they are freed.
void freeHeaders(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data != nullptr) {
      OPENSSL_cleanse(item->data, std::strlen(item->data));
    }
  }
  curl_slist_free_all(list);
}

// Sockets the host's children do not inherit across exec. Why one could not
// be made is kept for the failure's text: libcurl reports only that it could
// not connect, also when the process is out of descriptors.
curl_socket_t openSocket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
  const curl_socket_t fd =
      socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) {
    *static_cast<int*>(user) = errno;
  }
  return fd;
}

// Failures that come back the same however often the request is sent.
bool isPermanentFailure(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct CurlTransport::Transfer {
  CURL* easy = nullptr;
  const BodyParts* body = nullptr;
  qint64 bodyOffset = 0;
  TransportReply* reply = nullptr;
  bool tooLarge = false;
  bool tlsSeen = false;
  bool resendable = true;
  bool readsBody = false;  // the body goes out through onRead
  bool bodyRead = false;
  // The request goes out at most once although libcurl holds its body
  // (onPrerequest); whether it has started to, and whether libcurl then
  // wanted to send it again.
  bool sentOnce = false;
  bool requestStarted = false;
  bool resendRefused = false;
  // The server ended the TLS handshake with a fatal alert (no common suite
  // or protocol): it will do so again.
  bool fatalAlert = false;
  curl_off_t movedBytes = 0;
  Clock::time_point lastProgress = Clock::now();
  char error[CURL_ERROR_SIZE] = {};
  int socketError = 0;  // errno of the last socket that could not be made

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    QByteArray& body = transfer->reply->body;
    if (static_cast<qint64>(body.size()) + static_cast<qint64>(bytes) > kMaxReplyBytes) {
      transfer->tooLarge = true;
      return 0;  // ends the transfer
    }
    // A large reply that says its size gets its room at once, not by
    // doubling (every doubling copies what came so far).
    if (body.isEmpty()) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length > static_cast<curl_off_t>(bytes) && length <= kMaxReplyBytes) {
        body.reserve(static_cast<int>(length));
      }
    }
    body.append(data, static_cast<int>(bytes));
    transfer->lastProgress = Clock::now();
    return bytes;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->noteTls();
    const QByteArray line = QByteArray(data, static_cast<int>(bytes)).trimmed();
    // Each status line (an interim 100 among them) starts a new header block.
    if (line.startsWith("HTTP/")) {
      const int first = line.indexOf(' ');
      const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
      transfer->reply->reason = second < 0 ? QByteArray() : line.mid(second + 1);
      transfer->reply->retryAfter.clear();
    } else if (line.size() > 12 && qstrnicmp(line.constData(), "retry-after:", 12) == 0) {
      transfer->reply->retryAfter = line.mid(12).trimmed();
    }
    transfer->lastProgress = Clock::now();
    return bytes;
  }

  static size_t onRead(char* out, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->bodyRead = true;
    const qint64 copied =
        transfer->body->read(transfer->bodyOffset, out, static_cast<qint64>(size * count));
    transfer->bodyOffset += copied;
    return static_cast<size_t>(copied);
  }

  // A reused connection that turns out to be closed makes libcurl send the
  // body again on a new one: only for a request that may go out twice. The
  // server may have taken the request before the connection closed.
  static int onSeek(void* user, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->resendable) {
      return CURL_SEEKFUNC_FAIL;
    }
    if (origin != SEEK_SET || offset < 0 || offset > transfer->body->size()) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    transfer->bodyOffset = offset;
    return CURL_SEEKFUNC_OK;
  }

  // Called before each time the request goes out. libcurl sends a body of
  // its own again on a new connection when a reused one closes before any
  // reply byte; a request that may go out only once is stopped there.
  static int onPrerequest(void* user, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                          int /*localPort*/) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->requestStarted) {
      transfer->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    transfer->requestStarted = true;
    return CURL_PREREQFUNC_OK;
  }

  static int onProgress(void* user, curl_off_t /*downloadTotal*/, curl_off_t downloaded,
                        curl_off_t /*uploadTotal*/, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (downloaded + uploaded != transfer->movedBytes) {
      transfer->movedBytes = downloaded + uploaded;
      transfer->lastProgress = Clock::now();
    }
    return 0;
  }

  // Every TLS record that arrives is progress, whatever it carries: header
  // bytes before a whole line has come, too. Called by OpenSSL on the thread
  // that drives the transfer, which is the one that set t_receiving.
  static void onTlsMessage(int writing, int /*version*/, int contentType, const void* data,
                           size_t length, SSL* ssl, void* /*user*/);

  // Asked while the connection is certainly open: libcurl's TLS object is
  // only valid as long as that.
  void noteTls() {
    if (tlsSeen) {
      return;
    }
    tlsSeen = true;
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
      return;
    }
    const SSL* ssl = static_cast<const SSL*>(info->internals);
    reply->tlsVersion = QString::fromLatin1(SSL_get_version(ssl));
    reply->tlsCipher = QString::fromLatin1(SSL_CIPHER_get_name(SSL_get_current_cipher(ssl)));
  }
};

namespace {

// The transfer this thread drives at the moment. A TLS connection outlives
// the transfers that use it, so its callbacks find their transfer here.
thread_local CurlTransport::Transfer* t_receiving = nullptr;

class ReceivingScope {
 public:
  explicit ReceivingScope(CurlTransport::Transfer* transfer) { t_receiving = transfer; }
  ~ReceivingScope() { t_receiving = nullptr; }
  ReceivingScope(const ReceivingScope&) = delete;
  ReceivingScope& operator=(const ReceivingScope&) = delete;
};

CURLcode onSslContext(CURL* /*easy*/, void* context, void* /*user*/) {
  SSL_CTX_set_msg_callback(static_cast<SSL_CTX*>(context), &CurlTransport::Transfer::onTlsMessage);
  return CURLE_OK;
}

}  // namespace

void CurlTransport::Transfer::onTlsMessage(int writing, int /*version*/, int contentType,
                                           const void* data, size_t length, SSL* ssl,
                                           void* /*user*/) {
  Transfer* transfer = t_receiving;
  if (writing != 0 || transfer == nullptr) {
    return;
  }
  transfer->lastProgress = Clock::now();
  if (contentType == SSL3_RT_ALERT && length >= 2 &&
      static_cast<const unsigned char*>(data)[0] == SSL3_AL_FATAL && !SSL_is_init_finished(ssl)) {
    transfer->fatalAlert = true;
  }
}

CurlTransport::CurlTransport() : share_(ConnectionShare::acquire()) {}

CurlTransport::~CurlTransport() {
  // A handle may close a connection of its own as it goes.
  const SigpipeGuard guard;
  if (easy_ != nullptr) {
    const ForkGatePass pass;
    curl_easy_cleanup(easy_);
  }
}

bool CurlTransport::prepareHandles() {
  if (easy_ == nullptr) {
    easy_ = curl_easy_init();
  } else {
    curl_easy_reset(easy_);
  }
  return easy_ != nullptr && share_.multi() != nullptr;
}

void CurlTransport::configure(const TransportRequest& request, Transfer& transfer,
                              curl_slist* headers) {
  CURL* easy = easy_;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.constData());
  // The library lives in other people's processes: no signal handlers of
  // its own (name look-ups run on libcurl's resolver thread instead).
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (share_.handle() != nullptr) {
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.handle());
  }
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out as the server layer encoded it, dot segments and all.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);

  // TLS: 1.2 at least, the allowed suites only, and the configured CA
  // certificates as the only trust anchors (no default bundle or directory;
  // an intermediate certificate among them is not an anchor on its own).
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_CIPHER_LIST, tls_.cipherList.constData());
  curl_easy_setopt(easy, CURLOPT_TLS13_CIPHERS, tls_.tls13CipherList.constData());
  curl_easy_setopt(easy, CURLOPT_SSL_EC_CURVES, keyExchangeGroups());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_blob blob{};
  blob.data = const_cast<char*>(tls_.caCertificates.constData());
  blob.len = static_cast<size_t>(tls_.caCertificates.size());
  blob.flags = CURL_BLOB_COPY;
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);

  const long timeoutMs = std::max(1, request.noProgressTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, kMaxConnectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kMaxConnectionIdleSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
  // A body is taken as it comes, whatever its Content-Encoding says: a
  // compressed one is not JSON and is refused as such.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer.socketError);
  // A proxy's own "200 Connection established" is not the server's reply.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  if (request.method == "POST") {
    const BodyParts* body = transfer.body;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    // libcurl sends a body of its own (POSTFIELDS) again on a new connection
    // whenever a reused one fails: a request that may go out only once is
    // stopped before a second time (onPrerequest). One read through the
    // callbacks goes out again only as onSeek allows.
    if (body->isSingleText()) {
      // Sent from the body's own bytes, without a copy; a small one in the
      // same write as the header lines.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->firstText().constData());
      if (!request.resendable) {
        transfer.sentOnce = true;
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onPrerequest);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
      }
    } else {
      transfer.readsBody = body->size() > 0;
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
      curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
      if (body->size() > kUploadBufferBytes / 8) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
      }
    }
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
}

void CurlTransport::send(const TransportRequest& request, TransportReply* reply) {
  *reply = TransportReply();
  if (!prepareHandles()) {
    reply->error = QStringLiteral("Cannot set up a transfer");
    return;
  }
  static const BodyParts kNoBody;
  Transfer transfer;
  transfer.easy = easy_;
  transfer.reply = reply;
  transfer.body = request.body != nullptr ? request.body : &kNoBody;
  transfer.resendable = request.resendable;

  curl_slist* headers = nullptr;
  bool hasContentType = false;
  if (request.headers != nullptr) {
    for (const auto& [name, value] : *request.headers) {
      hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
      QByteArray line = name + ": " + value;
      headers = curl_slist_append(headers, line.constData());
      OPENSSL_cleanse(line.data(), static_cast<size_t>(line.size()));
    }
  }
  // No "Expect: 100-continue" round trip before a large body, and none of
  // libcurl's default content type on a body that declares none. Replies
  // come uncompressed: a small compressed body could inflate past every
  // limit (libcurl inflates nothing here, see configure()).
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Accept-Encoding: identity");
  if (!hasContentType && request.method == "POST") {
    headers = curl_slist_append(headers, "Content-Type:");
  }
  configure(request, transfer, headers);
  perform(transfer, std::max(1, request.noProgressTimeoutMs), request.deadlineMs, reply);
  freeHeaders(headers);
}

void CurlTransport::perform(Transfer& transfer, int timeoutMs, qint64 deadlineMs,
                            TransportReply* reply) {
  const SigpipeGuard guard;
  CURLM* multi = share_.multi();
  const ReceivingScope receiving(&transfer);
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  {
    const ForkGatePass pass;
    curl_multi_add_handle(multi, easy_);
  }
  const Clock::time_point started = Clock::now();
  transfer.lastProgress = started;
  const Clock::time_point attemptEnd =
      deadlineMs > 0 ? started + std::chrono::milliseconds(deadlineMs) : Clock::time_point::max();
  const Clock::time_point linesDue = started + kQuickReply;
  bool linesWritten = false;
  CURLcode result = CURLE_OK;
  bool finished = false;
  bool timedOut = false;
  while (!finished) {
    // TLS work happens here, not in the wait below: a fork waits for it
    // (fork_safe_mutex.h), never for the network.
    {
      const ForkGatePass pass;
      int running = 0;
      const CURLMcode multiResult = curl_multi_perform(multi, &running);
      if (multiResult != CURLM_OK) {
        reply->error = QString::fromLatin1(curl_multi_strerror(multiResult));
        curl_multi_remove_handle(multi, easy_);
        return;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
          result = message->data.result;
          finished = true;
        }
      }
    }
    if (finished) {
      break;
    }
    Clock::time_point now = Clock::now();
    if (!linesWritten && now >= linesDue) {
      log::flush();
      linesWritten = true;
      now = Clock::now();
    }
    if (now >= attemptEnd) {
      timedOut = true;
      reply->deadlineReached = true;
      break;
    }
    const auto left = std::min(transfer.lastProgress + timeout, attemptEnd) - now;
    if (left <= Clock::duration::zero()) {
      timedOut = true;
      break;
    }
    const auto waitFor = linesWritten ? left : std::min(left, Clock::duration(linesDue - now));
    long wait = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(waitFor).count());
    long libcurlWait = -1;
    curl_multi_timeout(multi, &libcurlWait);
    if (libcurlWait >= 0 && libcurlWait < wait) {
      wait = libcurlWait;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
  }
  {
    const ForkGatePass pass;
    curl_multi_remove_handle(multi, easy_);
  }

  long connects = 0;
  curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
  reply->newConnection = connects > 0;
  // A body read through the callbacks tells whether anything of it left;
  // otherwise only a connection that was never made sent nothing.
  reply->mayHaveArrived = transfer.readsBody  ? transfer.bodyRead
                          : transfer.sentOnce ? transfer.requestStarted
                                              : true;
  if (timedOut) {
    reply->outcome = TransportReply::Outcome::TimedOut;
    reply->error = reply->deadlineReached
                       ? QStringLiteral("The attempt took longer than %1 ms").arg(deadlineMs)
                       : QStringLiteral("Operation timed out");
    return;
  }
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    reply->outcome = TransportReply::Outcome::TooLarge;
    reply->error = QStringLiteral("Reply too large");
    reply->body.clear();
    return;
  }
  if (!transfer.readsBody &&
      (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY ||
       result == CURLE_COULDNT_CONNECT)) {
    reply->mayHaveArrived = false;
  }
  if (transfer.resendRefused) {
    reply->outcome = TransportReply::Outcome::Failed;
    reply->error = QStringLiteral(
        "The connection closed before the server answered; the request is not sent again");
    return;
  }
  if (result != CURLE_OK) {
    QString text = QString::fromLatin1(curl_easy_strerror(result));
    const QString detail = QString::fromLatin1(transfer.error).trimmed();
    if (!detail.isEmpty() && detail != text) {
      text += QStringLiteral(": ") + detail;
    }
    if (transfer.socketError != 0) {
      text += QStringLiteral(" (no socket: ") + qt_error_string(transfer.socketError) +
              QLatin1Char(')');
    }
    reply->outcome = TransportReply::Outcome::Failed;
    reply->error = text;
    reply->permanent = isPermanentFailure(result) || transfer.fatalAlert;
    return;
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  reply->outcome = TransportReply::Outcome::Answered;
  reply->status = static_cast<int>(status);
}

}  // namespace zarn
