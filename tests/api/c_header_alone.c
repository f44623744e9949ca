/* Compiles the C interface on its own as C99: it must need nothing else. */
#include "zarn.h"
