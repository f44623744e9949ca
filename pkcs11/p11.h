// The PKCS#11 types and prototypes as Debian ships them with p11-kit, in the
// standard's own names (CK_ULONG, CKA_LABEL, pValue ...).
#pragma once

#ifndef CRYPTOKI_COMPAT
#define CRYPTOKI_COMPAT 1
#endif
#include <p11-kit/pkcs11.h>
