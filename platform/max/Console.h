// Console posts as the host records them.
#pragma once

#include "platform/max/Events.h"

#include <cstdarg>
#include <string>

namespace kxhost {

void recordPost(PostLevel level, const t_object* owner, std::string text);
std::string formatText(const char* fmt, va_list args);

} // namespace kxhost
