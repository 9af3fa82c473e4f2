// Runs a patch script: one command per line, each driving the current box through the
// host, and prints every recorded event as one line, in order.
#pragma once

#include "platform/max/Host.h"
#include "tools/kxpatch/DictionaryFiles.h"

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kxpatch {

class Runner {
public:
    // What a line leaves the run to do: go on, stop (quit), or fail (the message is printed).
    enum class Outcome { next, stop, fail };

    Runner(std::ostream& out, std::ostream& err);

    // Loads an external and calls its ext_main; false (with a message) when it cannot.
    bool load(const std::string& path);

    // Runs the script to its end; the process exit status.
    int run(std::istream& script);

    // One line of a script, counted as the next line: carried out, with the deferred work it
    // queued and every event it caused printed. A line that fails says why on `err`.
    Outcome runLine(const std::string& line);
    // The end of a run: frees the boxes and prints what they posted meanwhile.
    void finish();

private:
    // An outlet of a box, counted from the left.
    using Outlet = std::pair<const t_object*, int>;

    Outcome execute(const std::string& line);
    Outcome newBox(const std::string& rest);
    Outcome send(const std::string& text);
    Outcome bang(const std::vector<std::string>& words);
    Outcome set(const std::string& rest);
    Outcome get(const std::string& rest);
    Outcome attrs();
    Outcome assist(const std::vector<std::string>& words);
    Outcome save(const std::vector<std::string>& words);
    Outcome saveDictionary(const Outlet& outlet, const std::string& outletText, const std::string& file);
    Outcome expect(const std::string& rest);
    Outcome reference(const std::string& rest);
    Outcome sim(const std::string& rest);

    bool requireBox(const char* command);
    void requireAttribute(const std::string& name) const;
    std::string boxClass() const;
    void flushEvents();

    std::ostream& out_;
    std::ostream& err_;
    kxhost::Host host_;
    // A box and what it was made from, "CLASS ATOMS...".
    struct MadeBox {
        kxhost::Box box;
        std::string text;
    };
    std::vector<MadeBox> boxes_; // the last is the current box
    std::uint64_t printed_ = 0; // last event printed
    // Printed events are dropped from the recorder so that a long run keeps no more than
    // the lines since the previous expect and the last matrix and dictionary of each outlet.
    std::vector<std::string> sinceExpect_;
    std::map<Outlet, kxhost::MatrixSnapshot> lastMatrix_;
    std::map<Outlet, SentDictionary> lastDictionary_;
    std::size_t lineNumber_ = 0;
};

} // namespace kxpatch
