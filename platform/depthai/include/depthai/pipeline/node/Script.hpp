// A script run on the device, with named inputs and outputs.
#pragma once

#include <string>

#include "depthai/pipeline/Node.hpp"

namespace dai {

struct ScriptProperties {
    // Empty until setScript.
    std::string scriptText;
    // Stays "<script>" until setScript is given a non-empty name.
    std::string scriptName = "<script>";
};

namespace node {

class Script : public Node {
public:
    using Properties = ScriptProperties;

    Script(const std::shared_ptr<PipelineState>& pipeline, Id nodeId) : Node(pipeline, nodeId) {}
    const char* getName() const override { return "Script"; }

    // An empty name leaves the current name in place rather than restoring the default. For
    // example, setScript(a, "x") then setScript(b) keeps the name "x".
    void setScript(const std::string& script, const std::string& name = "")
    {
        properties.scriptText = script;
        if (!name.empty())
            properties.scriptName = name;
    }
    std::string getScriptName() const { return properties.scriptName; }

    Properties properties;
    // Inputs and outputs are both grouped under the name "io".
    InputMap inputs{*this, "io", true, 8};
    OutputMap outputs{*this, "io"};
};

} // namespace node
} // namespace dai
