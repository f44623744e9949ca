/*
 * Fetches one public key from the service and writes it as PEM or DER. The options are checked
 * first, then the configuration and the output path, and only then is the library called, so a
 * mistake in the arguments costs no request for the key. The library fills a fixed buffer, which
 * is cut to the reported length and, for PEM, tidied at the end before writeOutput gets it.
 */
#include "public_key_command.h"

#include <zarn.h>

#include <QByteArray>
#include <cstdio>

#include "command_context.h"
#include "library_call.h"
#include "output_file.h"

namespace zarn::cli {

namespace {

// Far above any RSA key the service hands out (a 16384-bit key in PEM is
// about 3 KiB); the library reports a too small buffer rather than cutting.
constexpr std::size_t kKeyBufferSize = 16 * 1024;

constexpr int kFormatPem = ZARN_KEY_PEM;
constexpr int kFormatDer = ZARN_KEY_DER;

}  // namespace

int runPublicKey(const QStringList& args) {
  CommandContext context(
      QStringLiteral("public-key"),
      QStringLiteral("Fetches the public key of a signing key named by SPID and key id."),
      CommandContext::NeedsConfig | CommandContext::ChoosesAccount);
  QCommandLineParser& parser = context.parser();
  const QCommandLineOption spidOption("spid", "SPID of the signing key.", "SPID");
  const QCommandLineOption keyIdOption("key-id", "Key id under the SPID.", "N");
  const QCommandLineOption formatOption(
      "format",
      "pem (default): SubjectPublicKeyInfo in PEM ('BEGIN PUBLIC KEY'); der: PKCS#1 "
      "RSAPublicKey in DER, as --public-key-out of sign writes it.",
      "FORMAT", "pem");
  const QCommandLineOption outputOption(
      QStringList{"o", "output"}, "Write the key to FILE instead of standard output.", "FILE");
  parser.addOptions({spidOption, keyIdOption, formatOption, outputOption});
  // A value here is an exit status: the command is over and must not go on to read its options.
  if (const auto done = context.parse(args, 0)) {
    return *done;
  }
  if (!parser.isSet(spidOption) || !parser.isSet(keyIdOption)) {
    return context.usageError(QStringLiteral("--spid and --key-id are required"));
  }
  bool ok = false;
  // Base 0 lets the prefix choose the base: "0x10" is 16, but "010" is octal and gives 8. Text
  // that is no number, or a value above 4294967295, clears ok.
  const std::uint32_t keyId = parser.value(keyIdOption).toUInt(&ok, 0);
  if (!ok) {
    return context.usageError(QStringLiteral("--key-id takes a number"));
  }
  const QString formatName = parser.value(formatOption).toLower();
  int format = kFormatPem;
  if (formatName == QLatin1String("der")) {
    format = kFormatDer;
  } else if (formatName != QLatin1String("pem")) {
    return context.usageError(QStringLiteral("--format is der or pem"));
  }
  // An empty path means the preparation failed; the command ends with status 1 and adds no message
  // here.
  const QString config = context.prepareServerCall();
  if (config.isEmpty()) {
    return ExitFailure;
  }
  const QString output = CommandContext::absoluteOutput(parser.value(outputOption));
  if (!checkOutputPath(QStringLiteral("-o"), output)) {
    return ExitFailure;
  }

  const QByteArray configPath = config.toUtf8();
  const QByteArray spid = parser.value(spidOption).toUtf8();
  QByteArray key(static_cast<int>(kKeyBufferSize), '\0');
  // Goes in as the size of the buffer and comes back as the number of bytes used, so it must be
  // set before the call.
  std::size_t keyLength = kKeyBufferSize;
  const CallOutcome outcome = runCall(context.name(), [&](int* code) {
    return zarn_kvb_fetch_public_key(configPath.constData(), spid.constData(), keyId, format,
                                     reinterpret_cast<unsigned char*>(key.data()), &keyLength,
                                     code);
  });
  if (!outcome.succeeded()) {
    context.reportCallFailure(outcome);
    return exitStatusFor(outcome);
  }
  // Has to come before the truncate, which does nothing for a length past the end: key would then
  // keep all 16384 bytes, zero filling included.
  if (keyLength > kKeyBufferSize) {
    reportError(QStringLiteral("public-key: the library reported more bytes than it was given"));
    return ExitFailure;
  }
  key.truncate(static_cast<int>(keyLength));
  // PEM text may come with a terminating zero; it has no place in a file.
  while (format == kFormatPem && key.endsWith('\0')) {
    key.chop(1);
  }
  // DER is left alone by both steps, as a final zero or newline there is key data. The zeros go
  // first: text ending in a newline and a zero would otherwise keep the zero and get a second
  // newline.
  if (format == kFormatPem && !key.endsWith('\n')) {
    key += '\n';
  }
  return writeOutput(output, key) ? ExitSuccess : ExitFailure;
}

}  // namespace zarn::cli
