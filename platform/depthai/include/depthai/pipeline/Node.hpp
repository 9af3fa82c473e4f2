// A node of a device graph, with its named inputs and outputs. Linking an output to an
// input records the connection in the graph the node belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace dai {

class PipelineState;

class Node {
public:
    using Id = std::int64_t;

    class Input {
    public:
        Input(Node& parent, std::string name, std::string group = {}, bool blocking = true, int queueSize = 8);

        void setBlocking(bool blocking) { blocking_ = blocking; }
        bool getBlocking() const { return blocking_; }
        void setQueueSize(int size) { queueSize_ = size; }
        int getQueueSize() const { return queueSize_; }
        const std::string& getName() const { return name_; }
        const std::string& getGroup() const { return group_; }
        Node& getParent() const { return *parent_; }

    private:
        Node* parent_;
        std::string name_;
        std::string group_;
        bool blocking_;
        int queueSize_;
    };

    class Output {
    public:
        Output(Node& parent, std::string name, std::string group = {});

        // Records a connection from this output to `input`; both must belong to one graph.
        void link(const Input& input);
        const std::string& getName() const { return name_; }
        const std::string& getGroup() const { return group_; }
        Node& getParent() const { return *parent_; }

    private:
        Node* parent_;
        std::string name_;
        std::string group_;
    };

    // Inputs made on first use of their name, with the map's default settings.
    class InputMap : public std::map<std::string, Input> {
    public:
        InputMap(Node& parent, std::string group, bool blocking = true, int queueSize = 8);
        Input& operator[](const std::string& name);

    private:
        Node* parent_;
        std::string group_;
        bool blocking_;
        int queueSize_;
    };

    class OutputMap : public std::map<std::string, Output> {
    public:
        OutputMap(Node& parent, std::string group);
        Output& operator[](const std::string& name);

    private:
        Node* parent_;
        std::string group_;
    };

    // One recorded link between two nodes.
    struct Connection {
        Id outputId = 0;
        std::string outputName;
        std::string outputGroup;
        Id inputId = 0;
        std::string inputName;
        std::string inputGroup;
    };

    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The node's type name, e.g. "ColorCamera".
    virtual const char* getName() const = 0;
    Id id;

protected:
    Node(const std::shared_ptr<PipelineState>& pipeline, Id nodeId);

private:
    friend class Output;
    std::weak_ptr<PipelineState> pipeline_;
};

} // namespace dai
