// The upload half of the payload-mode reference: curl sending the body of a
// sign request to the sink listener, with what the library sent (URL and
// credentials, read back from the server's record).
#pragma once

#include <QString>

#include "dev_server.h"

namespace zarn::bench {

// Writes a copy of the server's client configuration whose signing server
// is the sink listener; *path receives it.
bool writeSinkConfig(const DevServer& server, QString* path, QString* error);

// Best wall-clock seconds of `repetitions` curl uploads of bodyFile to the
// sink, as the library's last sign request there; negative with *error set
// on failure.
double timeSinkUpload(const DevServer& server, const QString& bodyFile, int repetitions,
                      QString* error);

}  // namespace zarn::bench
