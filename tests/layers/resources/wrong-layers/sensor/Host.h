// A driver header that reaches the host (line 6), written with blanks and angle brackets.
#pragma once

#include "media/FourCC.h"

  #  include <platform/max/MaxApi.h>
