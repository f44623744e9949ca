#include "config/validation.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <limits>

#include "core/constants.h"
#include "core/wipe.h"
#include "logging/log.h"
#include "platform/elevation.h"
#include "platform/private_file.h"

namespace zarn {

namespace {

// Input files are refused from this size on, before anything is allocated.
constexpr qint64 kMaxInputFileSize = qint64{1} << 32;
// The own files of "~/.zarn" hold a few accounts and tokens; one of this
// size is damaged (or a sparse file planted to exhaust memory) and is not
// read at all.
constexpr qint64 kMaxOwnFileSize = qint64{64} << 20;
// The largest QByteArray Qt 5 can hold is a little under 2 GiB (its header
// shares the int-sized allocation).
constexpr qint64 kMaxByteArraySize = std::numeric_limits<int>::max() - 64;

constexpr int kGuidGroupCount = 5;
constexpr int kGuidGroupMinLength = 4;
constexpr int kGuidGroupMaxLength = 25;

struct TypeRule {
  ArgTypeId type;
  ReturnCode (*check)(const QVariant&);
  const char* success;
  const char* failure;
  bool showValue;
};

const TypeRule kRules[] = {
    {ArgTypeId::Number, checkNumber, "contains a valid numberic value (",
     "does not contain a valid numberic value", true},
    {ArgTypeId::String, checkString, "contains a valid string (", "does not contain a valid string",
     true},
    {ArgTypeId::HexString, checkHexString, "contains a valid hex-string (",
     "does not contain a valid hex-string", true},
    {ArgTypeId::Json, checkJson, "contains valid Json data", "does not contain valid Json data",
     false},
    {ArgTypeId::Username, checkUsername, "contains a valid username",
     "does not contain a valid username", false},
    {ArgTypeId::Password, checkPassword, "contains a valid password",
     "does not contain a valid password", false},
    {ArgTypeId::Guid, checkGuid, "contains a valid guid", "does not contain a valid guid", false},
};

const TypeRule* ruleFor(ArgTypeId type) {
  for (const TypeRule& rule : kRules) {
    if (rule.type == type) {
      return &rule;
    }
  }
  return nullptr;
}

// Every character an ASCII hexadecimal digit, in either case, to the very
// end (no trailing newline). Checked by hand: a regular expression match
// cost more than the rest of a GUID's check, once per group and call.
bool isHexText(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

ReturnCode validateInputs(const ArgMap* inputs) {
  if (inputs == nullptr) {
    ZLOG_ERROR() << "No input arguments to validate";
    return InternalError;
  }
  ZLOG_DEBUG() << "Validating inputs";
  ZARN_RETURN_IF_FAILED(validateArgumentSet(*inputs));
  ZLOG_DEBUG() << "Inputs OK";
  return Ok;
}

ReturnCode validateArgumentSet(const ArgMap& inputs) {
  ZLOG_DEBUG() << "Running generic argument validation";
  for (const auto& [id, entry] : inputs) {
    if (!entry.value.isValid()) {
      ZLOG_ERROR() << "I/O argument" << toInt(id) << "does not contain valid variant value";
      return ValidationFailed;
    }
    const TypeRule* rule = ruleFor(entry.type);
    if (rule == nullptr) {
      continue;
    }
    const ReturnCode rc = rule->check(entry.value);
    if (rc != Ok) {
      ZLOG_ERROR() << "I/O argument" << toInt(id) << rule->failure;
      return rc;
    }
    if (rule->showValue) {
      ZLOG_DEBUG() << "I/O argument" << toInt(id) << rule->success << entry.value.toString() << ")";
    } else {
      ZLOG_DEBUG() << "I/O argument" << toInt(id) << rule->success;
    }
  }
  ZLOG_DEBUG() << "I/O argument set OK";
  return Ok;
}

ReturnCode checkString(const QVariant& value) {
  return value.toString().isEmpty() ? ValidationFailed : Ok;
}

ReturnCode checkHexString(const QVariant& value) {
  return isHexText(value.toString()) ? Ok : ValidationFailed;
}

// File sizes and Key IDs come in as unsigned 32-bit words: a file of 2 GiB
// or more is a valid size, so the value must fit 64 bits, not an int.
ReturnCode checkNumber(const QVariant& value) {
  // The C interface passes file sizes as uint64_t: the whole range is valid.
  if (value.type() == QVariant::ULongLong) {
    return Ok;
  }
  bool ok = false;
  const qlonglong number = value.toLongLong(&ok);
  return ok && number >= 0 ? Ok : ValidationFailed;
}

ReturnCode checkJson(const QVariant& value) {
  QJsonParseError error{};
  // The text may be a token reply: its UTF-8 copy is wiped like the reply.
  QByteArray utf8 = value.toString().toUtf8();
  QJsonDocument::fromJson(utf8, &error);
  wipe(utf8);
  if (error.error != QJsonParseError::NoError) {
    ZLOG_ERROR() << error.errorString();
    return ValidationFailed;
  }
  return Ok;
}

ReturnCode checkUsername(const QVariant& value) {
  if (value.toString().isEmpty()) {
    ZLOG_ERROR() << "Invalid username";
    return ValidationFailed;
  }
  return Ok;
}

ReturnCode checkPassword(const QVariant& value) {
  if (value.toString().isEmpty()) {
    ZLOG_ERROR() << "Invalid password";
    return ValidationFailed;
  }
  return Ok;
}

ReturnCode checkGuid(const QVariant& value) {
  const QString text = value.toString();
  bool valid = !text.isEmpty();
  const QStringList groups =
      valid ? text.split(QLatin1Char('-'), Qt::KeepEmptyParts, Qt::CaseSensitive) : QStringList();
  valid = valid && groups.size() == kGuidGroupCount;
  for (int i = 0; valid && i < groups.size(); ++i) {
    const QString& group = groups.at(i);
    valid = !group.isNull() && group.size() >= kGuidGroupMinLength &&
            group.size() <= kGuidGroupMaxLength && isHexText(group);
  }
  if (!valid) {
    ZLOG_ERROR() << "Invalid GUID";
    return ValidationFailed;
  }
  return Ok;
}

ReturnCode checkUrl(const QVariant& value) {
  if (checkString(value) != Ok) {
    ZLOG_ERROR() << "Provided URL is not a valid string";
    return ValidationFailed;
  }
  const QUrl url(value.toString(), QUrl::StrictMode);
  if (!url.isValid() || url.isEmpty()) {
    ZLOG_ERROR() << "Provided URL is invalid";
    return ValidationFailed;
  }
  return Ok;
}

bool isReadableFile(const QString& path, struct stat* info) {
  if (path.isEmpty()) {
    return false;
  }
  // What QFileInfo's exists(), isFile() and isReadable() say (a link is
  // followed; readable for this process's user, as access() tells), in one
  // stat() and one access() rather than two of each: every call checks its
  // configuration and web API files.
  const QByteArray native = QFile::encodeName(path);
  struct stat own {};
  struct stat* const seen = info != nullptr ? info : &own;
  return ::stat(native.constData(), seen) == 0 && S_ISREG(seen->st_mode) &&
         ::access(native.constData(), R_OK) == 0;
}

ReturnCode checkFileArgument(const ArgEntry& argument, struct stat* info) {
  if (argument.type != ArgTypeId::File) {
    ZLOG_ERROR() << "File argument security check was tried to be done for an argument"
                 << "which ARGTYPE was not file.";
    return InternalError;
  }
  const QString path = argument.value.toString();
  if (!isReadableFile(path, info)) {
    ZLOG_ERROR() << path << "doesn't exist, cannot be read or it is a directory.";
    return InvalidInput;
  }
  ZLOG_DEBUG() << path << "found and it is readable.";
  return Ok;
}

ReturnCode readInputFile(const QString& path, QByteArray& out, FileTrust trust) {
  // An own private file is looked at only through its opened descriptor:
  // a link in its place is reported as such, never followed.
  const bool ownFile = trust == FileTrust::OwnPrivateFile;
  if (!ownFile && !isReadableFile(path)) {
    ZLOG_ERROR() << "Cannot find file" << path;
    return GeneralError;
  }
  // Size and contents come from the one opened file: a writer that
  // replaces the path meanwhile leaves this reader the old file whole.
  int fd = -1;
  int error = openForReading(path, ownFile, &fd);
  if (error == ENOENT) {
    ZLOG_ERROR() << "Cannot find file" << path;
    return GeneralError;
  }
  if (error != 0) {
    ZLOG_ERROR() << "Cannot open" << path << fileErrorText(error).toUtf8().constData();
    return GeneralError;
  }
  struct stat info {};
  const qint64 size = ::fstat(fd, &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
  if (size <= 0) {
    ::close(fd);
    ZLOG_ERROR() << path << "is empty or cannot be fetched";
    return GeneralError;
  }
  const qint64 bound = ownFile ? kMaxOwnFileSize : kMaxInputFileSize;
  if (size >= bound) {
    ::close(fd);
    ZLOG_ERROR() << path << "is too big";
    return GeneralError;
  }
  QByteArray content;
  error = size > kMaxByteArraySize ? ENOMEM : readToEnd(fd, size, bound - 1, content);
  ::close(fd);
  if (error == ENOMEM) {
    ZLOG_FATAL() << "Cannot allocate memory";
    return AllocationFailed;
  }
  if (error == EFBIG) {
    ZLOG_ERROR() << path << "is too big";
    return GeneralError;
  }
  if (error != 0) {
    ZLOG_ERROR() << "Cannot read" << path << fileErrorText(error).toUtf8().constData();
    return GeneralError;
  }
  if (content.isEmpty()) {
    ZLOG_ERROR() << path << "is empty or cannot be fetched";
    return GeneralError;
  }
  out = std::move(content);
  return Ok;
}

void checkAdministratorPrivileges() {
  if (platform::processIsElevated()) {
    ZLOG_WARN() << "It seems that" << kLibraryName << "has administration privileges."
                << "The library does not need those so please do not run as"
                << "administrator if not absolutely necessary.";
  }
  ZLOG_DEBUG() << "Root access check finished";
}

}  // namespace zarn
