// The pipeline naming its owner, the object above it (line 4).
#pragma once

#include "external/MaxDepthSensor.h"
