// Reading the signing server's answer to "is this a generic system account?".
#pragma once

#include <QString>

namespace zarn {

// Only a JSON true counts: the bare value (in any letter case), a one-element
// array holding it, or an object member whose name speaks of "generic".
// Finding the letters "true" anywhere in the reply would let a user called
// "trueman", or a reply {"generic": false, "active": true}, persist a
// personal password.
bool replySaysGeneric(const QString& reply);

}  // namespace zarn
