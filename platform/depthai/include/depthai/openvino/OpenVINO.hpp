// Versions of the network toolkit a graph can be compiled for.
#pragma once

namespace dai {

class OpenVINO {
public:
    enum Version {
        VERSION_2020_3,
        VERSION_2020_4,
        VERSION_2021_1,
        VERSION_2021_2,
        VERSION_2021_3,
        VERSION_2021_4,
        VERSION_2022_1,
        VERSION_UNIVERSAL,
    };
    static constexpr Version DEFAULT_VERSION = VERSION_UNIVERSAL;
};

} // namespace dai
