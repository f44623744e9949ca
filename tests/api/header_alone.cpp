// Compiles the public header on its own: it must need nothing else.
#include "zarnlib.h"
