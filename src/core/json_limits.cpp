#include "core/json_limits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstring>

#include "core/json_writer.h"
#include "logging/log.h"

namespace zarn {

namespace {

// What Qt's indented writer adds to the compact text: a line break after
// each opening bracket and 4 blanks per level before each closing one; for
// each element its indentation and a line break, and for a member the blank
// after ":".
qint64 indentationOf(const QJsonValue& value, qint64 depth) {
  qint64 added = 0;
  if (value.isArray()) {
    const QJsonArray array = value.toArray();
    added += 1 + 4 * depth;
    for (const QJsonValue& element : array) {
      added += 4 * (depth + 1) + 1 + indentationOf(element, depth + 1);
    }
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    added += 1 + 4 * depth;
    for (auto it = object.begin(); it != object.end(); ++it) {
      added += 4 * (depth + 1) + 2 + indentationOf(it.value(), depth + 1);
    }
  }
  return added;
}

QJsonValue rootOf(const QJsonDocument& document) {
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace

int jsonNestingDepth(const QByteArray& text, int limit) {
  const char* at = text.constData();
  const char* nul =
      static_cast<const char*>(std::memchr(at, '\0', static_cast<size_t>(text.size())));
  const char* const end = nul != nullptr ? nul : at + text.size();
  int depth = 0;
  int deepest = 0;
  while (at < end) {
    const char c = *at++;
    if (c == '"') {
      // Strings are most of a reply: skip to the quote that ends this one,
      // a quote after an odd number of backslashes being part of it.
      while (true) {
        const auto* quote =
            static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(end - at)));
        if (quote == nullptr) {
          return deepest;
        }
        const char* before = quote;
        while (before > at && before[-1] == '\\') {
          --before;
        }
        at = quote + 1;
        if ((quote - before) % 2 == 0) {
          break;
        }
      }
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) {
          return limit + 1;
        }
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

qint64 indentedJsonSize(const QJsonDocument& document) {
  if (document.isNull()) {
    return writeJson(document, QJsonDocument::Indented).size();
  }
  // The top level ends with a line break of its own.
  return writeJson(document, QJsonDocument::Compact).size() + indentationOf(rootOf(document), 0) +
         1;
}

QByteArray outputJson(const QJsonDocument& document, qint64 sourceSize) {
  const qint64 limit = kMaxOutputGrowth * sourceSize + kOutputSlack;
  // The indentation alone is counted without writing anything; when it is
  // small, the indented text is no more than that larger than the compact
  // one, and is written once and measured (the usual reply, written once
  // instead of twice). A deeply nested reply is measured before anything
  // of its indented form is written.
  if (!document.isNull() && indentationOf(rootOf(document), 0) + 1 <= kOutputSlack) {
    QByteArray text = writeJson(document, QJsonDocument::Indented);
    if (text.size() <= limit) {
      return text;
    }
  } else if (indentedJsonSize(document) <= limit) {
    return writeJson(document, QJsonDocument::Indented);
  }
  const qint64 indented = indentedJsonSize(document);
  QByteArray compact = writeJson(document, QJsonDocument::Compact);
  ZLOG_WARN() << "The reply is nested so deeply that its indented form would take" << indented
              << "bytes; it is handed on compact, in" << compact.size() << "bytes";
  return compact;
}

}  // namespace zarn
