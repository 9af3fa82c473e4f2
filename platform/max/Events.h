// What the host records: everything the external shows to the patch, in one order.
#pragma once

#include "platform/max/JitterApi.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kxhost {

enum class EventKind { outlet, post, notify };
enum class PostLevel { post, warn, error, obtrusive, system };

// A Jitter matrix as it was when its name left an outlet.
struct MatrixSnapshot {
    std::string name;
    t_jit_matrix_info info{};
    const void* data = nullptr;
    std::vector<std::byte> bytes; // dense copy: rows of dim[0] cells of planecount elements
    std::uint64_t digest = 0;     // of the dense bytes, FNV-1a over 64-bit words
    bool found = false;           // false when no matrix was registered under the name
};

struct Event {
    std::uint64_t sequence = 0;
    EventKind kind = EventKind::post;
    std::string thread;
    std::string ownerClass; // "-" when there is no owner
    const t_object* owner = nullptr;

    // outlet
    int outlet = -1; // counted from the left, from 0
    std::string selector;
    std::vector<t_atom> atoms;
    std::optional<MatrixSnapshot> matrix;
    std::optional<std::string> dictionaryJson;

    // post
    PostLevel level = PostLevel::post;
    std::string text;

    // notify
    std::string message;
    std::string attribute;  // the changed attribute of "attr_modified"
    std::string senderName; // the sender's registered name, when it has one

    // The event as the runner prints it, made when the event was recorded.
    std::string line;
};

} // namespace kxhost
