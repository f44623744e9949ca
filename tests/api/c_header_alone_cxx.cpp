// Compiles the C interface on its own as C++.
#include "zarn.h"
