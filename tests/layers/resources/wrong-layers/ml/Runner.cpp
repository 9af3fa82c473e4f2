// An inference source that reads host atoms (line 4).
#include "ml/Actions.h"

#include "max/Atom.h"
