#include "bench_options.h"

#include <QStringList>

namespace zarn::bench {

const char* modeName(Mode mode) { return mode == Mode::Hash ? "hash" : "payload"; }

namespace {

bool parseMode(const QString& text, Mode* mode) {
  if (text == QLatin1String("hash")) {
    *mode = Mode::Hash;
  } else if (text == QLatin1String("payload")) {
    *mode = Mode::Payload;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::uint64_t parseSize(const QString& text) {
  QString digits = text.trimmed();
  unsigned shift = 0;
  if (digits.endsWith(QLatin1Char('K'), Qt::CaseInsensitive)) shift = 10;
  if (digits.endsWith(QLatin1Char('M'), Qt::CaseInsensitive)) shift = 20;
  if (digits.endsWith(QLatin1Char('G'), Qt::CaseInsensitive)) shift = 30;
  if (shift != 0) digits.chop(1);
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok);
  return ok ? static_cast<std::uint64_t>(value) << shift : 0;
}

QString sizeText(std::uint64_t bytes) {
  if (bytes != 0 && bytes % (1ull << 30) == 0) return QStringLiteral("%1 GiB").arg(bytes >> 30);
  if (bytes != 0 && bytes % (1ull << 20) == 0) return QStringLiteral("%1 MiB").arg(bytes >> 20);
  return QStringLiteral("%1 B").arg(bytes);
}

QString usageText() {
  return QStringLiteral(
      "usage: zarn-sign-bench [--devserver PATH] [--modes hash,payload] [--sizes 64M,1G]\n"
      "                       [--repetitions N]\n"
      "Signs buffers through ZARN::sign_binary against a private zarn-devserver. Hash\n"
      "mode is compared with one OpenSSL SHA-256 pass over the same buffer; payload\n"
      "mode, sent to a sink that answers at once, with one Base64 pass plus one curl\n"
      "upload of the same body. Each case runs in a child process of its own, so that\n"
      "its peak resident memory is its alone.\n");
}

bool parseOptions(const QStringList& arguments, Options* options, QString* error) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments.at(i);
    const bool hasValue = i + 1 < arguments.size();
    const QString value = hasValue ? arguments.at(i + 1) : QString();
    if (!hasValue && arg.startsWith(QLatin1String("--"))) {
      *error = arg + QStringLiteral(" needs a value");
      return false;
    }
    if (arg == QLatin1String("--devserver")) {
      options->devserver = value;
    } else if (arg == QLatin1String("--modes")) {
      options->modes.clear();
      for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Mode mode{};
        if (!parseMode(name, &mode)) {
          *error = QStringLiteral("unknown mode ") + name;
          return false;
        }
        options->modes.append(mode);
      }
    } else if (arg == QLatin1String("--sizes")) {
      options->sizes.clear();
      for (const QString& text : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::uint64_t size = parseSize(text);
        // The exported function takes the length as a 32-bit word.
        if (size == 0 || size > 0xFFFFFFFFull) {
          *error = QStringLiteral("not a size between 1 byte and 4 GiB: ") + text;
          return false;
        }
        options->sizes.append(size);
      }
    } else if (arg == QLatin1String("--repetitions")) {
      bool ok = false;
      options->repetitions = value.toInt(&ok);
      if (!ok || options->repetitions < 1) {
        *error = QStringLiteral("--repetitions needs a positive number");
        return false;
      }
    } else if (arg == QLatin1String("--case")) {
      options->child = true;
      if (!parseMode(value, &options->childCase.mode)) {
        *error = QStringLiteral("unknown mode ") + value;
        return false;
      }
    } else if (arg == QLatin1String("--size")) {
      options->childCase.size = parseSize(value);
    } else if (arg == QLatin1String("--config")) {
      options->config = value;
    } else if (arg == QLatin1String("--body")) {
      options->bodyFile = value;
    } else {
      *error = QStringLiteral("unknown argument ") + arg;
      return false;
    }
    ++i;
  }
  if (options->child && (options->childCase.size == 0 || options->config.isEmpty())) {
    *error = QStringLiteral("a case needs --size and --config");
    return false;
  }
  return true;
}

}  // namespace zarn::bench
