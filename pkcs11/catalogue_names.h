// The catalogue's names that the module uses as its own.
#pragma once

#include "bytes.h"
#include "certificate_file.h"
#include "module_log.h"
#include "never_destroyed.h"

namespace zarn::pkcs11 {

using catalogue::Bytes;
using catalogue::bytesOf;
using catalogue::Certificate;
using catalogue::lockLogForFork;
using catalogue::logError;
using catalogue::logInfo;
using catalogue::logWarning;
using catalogue::NeverDestroyed;
using catalogue::quoted;
using catalogue::subjectPublicKeyInfoDer;
using catalogue::unlockLogAfterFork;
using catalogue::wipe;

}  // namespace zarn::pkcs11
