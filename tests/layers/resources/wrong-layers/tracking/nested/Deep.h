// Body tracking, two folders down, with the wrapper's symbols (line 3).
#pragma once
#include "max/Symbols.h"
