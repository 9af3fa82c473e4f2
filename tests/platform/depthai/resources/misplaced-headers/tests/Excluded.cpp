// Tests may include what they like: not checked.
#include "depthai/common/Timestamps.hpp"
