#include "core/json_writer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zarn {

namespace {

class Writer {
 public:
  Writer(bool compact, QByteArray* out) : compact_(compact), out_(out) {}

  void value(const QJsonValue& value, int level) {
    switch (value.type()) {
      case QJsonValue::Null:
        out_->append("null", 4);
        return;
      case QJsonValue::Bool:
        value.toBool() ? out_->append("true", 4) : out_->append("false", 5);
        return;
      case QJsonValue::String:
        string(value.toString());
        return;
      case QJsonValue::Array:
        array(value.toArray(), level);
        return;
      case QJsonValue::Object:
        object(value.toObject(), level);
        return;
      default:
        byQt(value);
        return;
    }
  }

  void array(const QJsonArray& array, int level) {
    out_->append(compact_ ? "[" : "[\n");
    const int inner = compact_ ? level : level + 1;
    const int count = array.size();
    for (int i = 0; i < count; ++i) {
      indent(inner);
      value(array.at(i), inner);
      separator(i + 1 == count);
    }
    indent(level);
    out_->append(']');
  }

  void object(const QJsonObject& object, int level) {
    out_->append(compact_ ? "{" : "{\n");
    const int inner = compact_ ? level : level + 1;
    for (auto it = object.constBegin(); it != object.constEnd();) {
      indent(inner);
      string(it.key());
      out_->append(compact_ ? ":" : ": ");
      value(it.value(), inner);
      ++it;
      separator(it == object.constEnd());
    }
    indent(level);
    out_->append('}');
  }

 private:
  void indent(int level) {
    static constexpr char kBlanks[] =
        "                                                                ";
    constexpr int kChunk = static_cast<int>(sizeof kBlanks) - 1;
    for (int blanks = 4 * level; blanks > 0; blanks -= kChunk) {
      out_->append(kBlanks, blanks < kChunk ? blanks : kChunk);
    }
  }

  void separator(bool last) {
    if (!last) {
      out_->append(compact_ ? "," : ",\n");
    } else if (!compact_) {
      out_->append('\n');
    }
  }

  // Printable ASCII other than the two characters JSON escapes is written
  // as it is; anything else is left to Qt.
  void string(const QString& text) {
    const int start = out_->size();
    const int length = text.size();
    out_->resize(start + length + 2);
    char* at = out_->data() + start;
    *at++ = '"';
    const QChar* in = text.constData();
    for (int i = 0; i < length; ++i) {
      const char16_t c = in[i].unicode();
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
        out_->resize(start);
        byQt(QJsonValue(text));
        return;
      }
      *at++ = static_cast<char>(c);
    }
    *at = '"';
  }

  // One value as Qt writes it: the inside of a one-element array.
  void byQt(const QJsonValue& value) {
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out_->append(text.constData() + 1, text.size() - 2);
  }

  const bool compact_;
  QByteArray* out_;
};

}  // namespace

QByteArray writeJson(const QJsonDocument& document, QJsonDocument::JsonFormat format) {
  if (document.isNull() || document.isEmpty()) {
    return document.toJson(format);
  }
  const bool compact = format == QJsonDocument::Compact;
  QByteArray out;
  out.reserve(1024);
  Writer writer(compact, &out);
  if (document.isArray()) {
    writer.array(document.array(), 0);
  } else {
    writer.object(document.object(), 0);
  }
  if (!compact) {
    out.append('\n');
  }
  return out;
}

}  // namespace zarn
