// Stateless checks of a call's inputs. Each returns Ok when the value passes
// and writes its own log lines.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "core/io_argument_set.h"
#include "core/return_code.h"

namespace zarn {

// Validates every input in ascending name-id order; InternalError for an
// absent map. Logs "Validating inputs" and "Inputs OK".
ReturnCode validateInputs(const ArgMap* inputs);
ReturnCode validateArgumentSet(const ArgMap& inputs);

// ValidationFailed on failure unless said otherwise.
ReturnCode checkString(const QVariant& value);     // no log
ReturnCode checkHexString(const QVariant& value);  // no log; empty text passes
ReturnCode checkNumber(const QVariant& value);     // no log; a whole number of 0 or more
ReturnCode checkJson(const QVariant& value);       // logs the parser's error text
ReturnCode checkUsername(const QVariant& value);   // "Invalid username"
ReturnCode checkPassword(const QVariant& value);   // "Invalid password"
ReturnCode checkGuid(const QVariant& value);       // "Invalid GUID"
ReturnCode checkUrl(const QVariant& value);        // "Provided URL is ..."

// Exists, is a regular file and may be read. No log. With `info`, what
// stat() said of it (the file's stamp, for whoever reads it next).
bool isReadableFile(const QString& path, struct stat* info = nullptr);
// InternalError for a type other than File, InvalidInput for a path that is
// not a readable file; `info` as for isReadableFile.
ReturnCode checkFileArgument(const ArgEntry& argument, struct stat* info = nullptr);
// Which files readInputFile accepts: any readable regular file, or only a
// regular file of the current user reached without a symbolic link (the
// files of "~/.zarn").
enum class FileTrust { AnyFile, OwnPrivateFile };

// Reads a whole file (under 4 GiB, not empty), to its end, from one opened
// file: a file replaced meanwhile is read old or new, never mixed or cut.
// GeneralError or AllocationFailed on failure.
ReturnCode readInputFile(const QString& path, QByteArray& out,
                         FileTrust trust = FileTrust::AnyFile);

// Warns when the process runs with root rights; never fails.
void checkAdministratorPrivileges();

}  // namespace zarn
