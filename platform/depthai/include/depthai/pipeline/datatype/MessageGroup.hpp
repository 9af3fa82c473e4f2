// Messages that a Sync node grouped, one per input name. Its own time stamps are the
// device's, set as it sends the group; they need not equal any member's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "depthai/pipeline/datatype/Buffer.hpp"

namespace dai {

class MessageGroup : public Buffer {
public:
    using Map = std::unordered_map<std::string, std::shared_ptr<ADatatype>>;

    Map::iterator begin() { return group_.begin(); }
    Map::iterator end() { return group_.end(); }
    std::int64_t getNumMessages() const { return static_cast<std::int64_t>(group_.size()); }

    void add(const std::string& name, const std::shared_ptr<ADatatype>& message) { group_[name] = message; }

    template <class T>
    std::shared_ptr<T> get(const std::string& name) const
    {
        auto found = group_.find(name);
        return found == group_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }

private:
    Map group_;
};

} // namespace dai
