// A key of a token: the catalogue's.
#pragma once

#include "catalogue_key.h"
#include "catalogue_names.h"

namespace zarn::pkcs11 {

using TokenKey = catalogue::CatalogueKey;

}  // namespace zarn::pkcs11
