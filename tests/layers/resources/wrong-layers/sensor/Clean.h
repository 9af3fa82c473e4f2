// A driver header that only names the wrapper in a comment: #include "max/Atom.h"
#pragma once

#include "sensor/max/Nothing.h"
#include "utility/SymbolicVector.h"
