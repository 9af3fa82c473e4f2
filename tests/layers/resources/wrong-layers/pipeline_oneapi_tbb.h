// The pipeline's graph, beside its folder, with the host's symbols (line 3).
#pragma once
#include "platform/max/MaxApi.h"
