// The command line of zarn-sign-bench: the parent's choice of cases, or the
// one case that a child process measures.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>

namespace zarn::bench {

enum class Mode { Hash, Payload };

const char* modeName(Mode mode);

struct CaseSpec {
  Mode mode = Mode::Hash;
  std::uint64_t size = 0;
};

struct Options {
  QString devserver;  // the stand-in server's binary
  QList<Mode> modes{Mode::Hash, Mode::Payload};
  QList<std::uint64_t> sizes{64ull << 20, 1ull << 30};
  int repetitions = 3;
  // Set in a child: the one case to measure against the configuration.
  bool child = false;
  CaseSpec childCase;
  QString config;
  // Payload mode: where the child writes the request body for the curl
  // upload of the reference.
  QString bodyFile;
};

// false with *error set for an argument it does not understand.
bool parseOptions(const QStringList& arguments, Options* options, QString* error);
QString usageText();
// "64M", "1G", "4096": bytes, or 0 when not a size.
std::uint64_t parseSize(const QString& text);
QString sizeText(std::uint64_t bytes);

}  // namespace zarn::bench
