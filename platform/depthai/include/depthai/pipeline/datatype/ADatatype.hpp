// The base of every message that travels between the host and a device's graph.
#pragma once

namespace dai {

class ADatatype {
public:
    virtual ~ADatatype() = default;

protected:
    ADatatype() = default;
    ADatatype(const ADatatype&) = default;
    ADatatype& operator=(const ADatatype&) = default;
};

} // namespace dai
