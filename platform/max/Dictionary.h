// The built-in dictionary: a JSON document, registrable by name, retained and released.
#pragma once

#include "platform/max/Objects.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>

namespace kxhost {

struct DictionaryState final : NativeState {
    mutable std::mutex mutex;
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    long retained = 0;
};

DictionaryState* dictionaryState(const void* x);

// The JSON text of the dictionary registered under name, now.
std::optional<std::string> dictionaryJson(t_symbol* name);

} // namespace kxhost
