#include "net/curl_transport.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/fork_safe_mutex.h"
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

// The header lines carry credentials: wiped before they are freed.
void freeHeaders(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data != nullptr) {
      OPENSSL_cleanse(item->data, std::strlen(item->data));
    }
  }
  curl_slist_free_all(list);
}

// Sockets the host's children do not inherit across exec.
curl_socket_t openSocket(void* /*user*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

struct CurlTransport::Transfer {
  CURL* easy = nullptr;
  const BodyParts* body = nullptr;
  qint64 bodyOffset = 0;
  TransportReply* reply = nullptr;
  bool tooLarge = false;
  bool tlsSeen = false;
  curl_off_t movedBytes = 0;
  Clock::time_point lastProgress = Clock::now();
  char error[CURL_ERROR_SIZE] = {};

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
    }
    transfer->lastProgress = Clock::now();
    return bytes;
  }

  static size_t onRead(char* out, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const qint64 copied =
        transfer->body->read(transfer->bodyOffset, out, static_cast<qint64>(size * count));
    transfer->bodyOffset += copied;
    return static_cast<size_t>(copied);
  }

  // A reused connection that turns out to be closed makes libcurl send the
  // body again on a new one.
  static int onSeek(void* user, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > transfer->body->size()) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    transfer->bodyOffset = offset;
    return CURL_SEEKFUNC_OK;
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

  const long timeoutMs = std::max(1, request.noProgressTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, kMaxConnectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kMaxConnectionIdleSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
  // A body is taken as it comes, whatever its Content-Encoding says: a
  // compressed one is not JSON and is refused as such.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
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
    if (body->isSingleText()) {
      // Sent from the body's own bytes, without a copy.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->firstText().constData());
    } else {
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
      curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
      curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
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
  perform(transfer, std::max(1, request.noProgressTimeoutMs), reply);
  freeHeaders(headers);
}

void CurlTransport::perform(Transfer& transfer, int timeoutMs, TransportReply* reply) {
  const SigpipeGuard guard;
  CURLM* multi = share_.multi();
  const auto timeout = std::chrono::milliseconds(timeoutMs);
  {
    const ForkGatePass pass;
    curl_multi_add_handle(multi, easy_);
  }
  transfer.lastProgress = Clock::now();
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
    const auto left = transfer.lastProgress + timeout - Clock::now();
    if (left <= Clock::duration::zero()) {
      timedOut = true;
      break;
    }
    long wait = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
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
  if (timedOut) {
    reply->outcome = TransportReply::Outcome::TimedOut;
    reply->error = QStringLiteral("Operation timed out");
    return;
  }
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    reply->outcome = TransportReply::Outcome::TooLarge;
    reply->error = QStringLiteral("Reply too large");
    reply->body.clear();
    return;
  }
  if (result != CURLE_OK) {
    QString text = QString::fromLatin1(curl_easy_strerror(result));
    const QString detail = QString::fromLatin1(transfer.error).trimmed();
    if (!detail.isEmpty() && detail != text) {
      text += QStringLiteral(": ") + detail;
    }
    reply->outcome = TransportReply::Outcome::Failed;
    reply->error = text;
    return;
  }
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  reply->outcome = TransportReply::Outcome::Answered;
  reply->status = static_cast<int>(status);
}

}  // namespace zarn
