// The object's layer may include the wrapper; it is not checked.
#pragma once
#include "max/Atom.h"
