/*
 * Runs a script line by line against a Host. Each line has its comment removed and is split into
 * words, and execute sends it to a handler, most of which act on the last box in boxes_. After
 * each line the deferred tasks run and flushEvents prints every event recorded since printed_.
 * flushEvents also appends each printed line to sinceExpect_ for expect, and keeps the last matrix
 * and dictionary per box and outlet for save. A handler that throws is reported with its line
 * number and ends the script with status 1.
 */
#include "tools/kxpatch/Runner.h"

#include "platform/max/AtomText.h"
#include "tools/kxpatch/MatrixFiles.h"
#include "tools/kxpatch/Reference.h"
#include "tools/kxpatch/ScriptWords.h"
#include "tools/kxpatch/SimCommands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

namespace kxpatch {
namespace {

std::string quoted(const std::string& text)
{
    // No escaping is done. In attrs output the quotes keep an empty or spaced category or label
    // reading as one field.
    return "\"" + text + "\"";
}

// Commands that act on the current box.
bool needsBox(const std::string& command)
{
    // execute consults this set before requireBox, and a word that is neither here nor handled
    // earlier is an unknown command. A word added here also needs its own branch in execute, or it
    // reaches the logic_error.
    static const std::set<std::string> commands{"send", "bang", "set", "get", "attrs", "assist", "save", "reference", "free"};
    return commands.contains(command);
}

} // namespace

Runner::Runner(std::ostream& out, std::ostream& err) : out_(out), err_(err)
{
    // Starting at the recorder's current sequence means events recorded before the runner existed
    // are never printed.
    printed_ = host_.recorder().lastSequence();
}

bool Runner::load(const std::string& path)
{
    try {
        kxhost::Host::load(path);
        flushEvents();
        return true;
    } catch (const std::exception& e) {
        // Events from the load are printed even when it fails, so what the host posted appears
        // together with the error.
        flushEvents();
        err_ << "kxpatch: cannot load " << path << ": " << e.what() << '\n';
        return false;
    }
}

int Runner::run(std::istream& script)
{
    int status = 0;
    // A stop from quit ends with status 0 and a fail ends with 1; in both cases no further lines
    // are read.
    for (std::string line; std::getline(script, line);) {
        const Outcome outcome = runLine(line);
        if (outcome == Outcome::stop)
            break;
        if (outcome == Outcome::fail) {
            status = 1;
            break;
        }
    }
    // bad() separates a read error from the ordinary end of the script, which just ends the loop.
    if (script.bad()) {
        err_ << "kxpatch: cannot read the script after line " << lineNumber_ << '\n';
        status = 1;
    }
    // Runs after a stop, a fail or the end of the script, so boxes are always freed and their last
    // posts printed.
    finish();
    return status;
}

Runner::Outcome Runner::runLine(const std::string& line)
{
    // The line is counted before it runs, blank and comment lines included, so messages name the
    // script's own line.
    ++lineNumber_;
    Outcome outcome;
    try {
        outcome = execute(withoutComment(line));
    } catch (const std::exception& e) {
        // Usage errors are std::invalid_argument and fall here too: each one becomes a fail with
        // the line number.
        err_ << "kxpatch: line " << lineNumber_ << ": " << e.what() << '\n';
        outcome = Outcome::fail;
    }
    // Deferred work and printing happen whether or not the line failed, so what the line set off
    // is printed before the next line runs.
    host_.runDeferred();
    flushEvents();
    return outcome;
}

void Runner::finish()
{
    boxes_.clear(); // freeing may still post
    // Deferred tasks queued while freeing run here, so their posts can still be flushed.
    host_.runDeferred();
    flushEvents();
}

Runner::Outcome Runner::execute(const std::string& line)
{
    const auto w = words(line);
    // A blank or comment-only line does nothing.
    if (w.empty())
        return Outcome::next;
    const std::string& command = w[0];
    if (command == "load") {
        if (w.size() != 2)
            throw std::invalid_argument("usage: load PATH");
        // load has already reported a failure, so only the outcome is returned.
        return load(w[1]) ? Outcome::next : Outcome::fail;
    }
    if (command == "new")
        return newBox(rest(line));
    if (command == "quit") {
        // The host's quit tasks run before stopping; finish then frees the boxes.
        host_.runQuitTasks();
        return Outcome::stop;
    }
    if (command == "sleep") {
        if (w.size() != 2)
            throw std::invalid_argument("usage: sleep MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(number(w[1], "time")));
        return Outcome::next;
    }
    if (command == "expect")
        return expect(rest(line));
    if (command == "sim")
        return sim(rest(line));
    // load, new, quit, sleep, expect and sim work without a box. Every other command must be in
    // needsBox and then find a current box.
    if (!needsBox(command))
        throw std::invalid_argument("unknown command \"" + command + "\"");
    // A missing box is reported by requireBox with its own message and fails the script without an
    // exception.
    if (!requireBox(command.c_str()))
        return Outcome::fail;
    if (command == "send")
        return send(rest(line));
    if (command == "bang")
        return bang(w);
    if (command == "set")
        return set(rest(line));
    if (command == "get")
        return get(rest(line));
    if (command == "attrs")
        return attrs();
    if (command == "assist")
        return assist(w);
    if (command == "save")
        return save(w);
    if (command == "reference")
        return reference(rest(line));
    if (command == "free") {
        // The saved matrices and dictionaries are keyed by the box's object, so they are removed
        // while boxes_.back() still names the box being freed. Only the last box is freed, and the
        // one before it becomes current.
        const auto ofFreedBox = [&](const auto& entry) { return entry.first.first == boxes_.back().box.object(); };
        std::erase_if(lastMatrix_, ofFreedBox);
        std::erase_if(lastDictionary_, ofFreedBox);
        boxes_.pop_back();
        return Outcome::next;
    }
    throw std::logic_error("command \"" + command + "\" has no handler");
}

// send SELECTOR ATOMS...: as from a message box, the message starts with a selector or a
// number (an int, float or list message).
Runner::Outcome Runner::send(const std::string& text)
{
    // The atoms are parsed only to check the first one; the original text is what gets sent.
    const auto atoms = kxhost::parseAtoms(text);
    if (atoms.empty())
        throw std::invalid_argument("usage: send SELECTOR ATOMS...");
    const auto type = atoms.front().a_type;
    if (type != A_SYM && type != A_LONG && type != A_FLOAT)
        throw std::invalid_argument("send: a message starts with a selector or a number, not \"" +
                                    kxhost::formatAtom(atoms.front()) + "\"");
    boxes_.back().box.sendText(text);
    return Outcome::next;
}

Runner::Outcome Runner::newBox(const std::string& text)
{
    if (text.empty())
        throw std::invalid_argument("usage: new CLASS ATOMS...");
    // A box that tests false means the host could not create the class.
    kxhost::Box box = host_.newBox(text);
    if (!box) {
        // The host's posts about the failure are printed before the runner's error line.
        flushEvents();
        err_ << "kxpatch: line " << lineNumber_ << ": could not create " << words(text)[0] << '\n';
        return Outcome::fail;
    }
    // The creating text is kept because reference builds its test boxes from it.
    boxes_.push_back({std::move(box), text});
    return Outcome::next;
}

// bang [N] [every MS] [on scheduler]
Runner::Outcome Runner::bang(const std::vector<std::string>& w)
{
    int count = 1;
    int every = 0;
    bool scheduler = false;
    // For example, "bang 3 every 50 on scheduler" gives count 3, every 50 and scheduler true. A
    // bare number anywhere sets the count.
    for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "every" && i + 1 < w.size())
            every = number(w[++i], "interval");
        else if (w[i] == "on" && i + 1 < w.size() && w[i + 1] == "scheduler")
            scheduler = (++i, true);
        else
            count = number(w[i], "count");
    }
    kxhost::Box& box = boxes_.back().box;
    auto bangs = [&box, count, every] {
        // Deadlines build on the first one rather than on each send, so with every 100 the bangs
        // fall near 0, 100 and 200 ms even when a send takes time.
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                next += std::chrono::milliseconds(every);
                std::this_thread::sleep_until(next);
            }
            box.send("bang");
        }
    };
    if (!scheduler) {
        bangs();
        return Outcome::next;
    }
    // The bangs run on a second thread inside a ThreadNameScope "scheduler". Joining at once keeps
    // the script waiting, and bangs, captured by reference, outlives the thread.
    std::jthread thread([&bangs] {
        kxhost::ThreadNameScope name("scheduler");
        bangs();
    });
    thread.join();
    return Outcome::next;
}

Runner::Outcome Runner::set(const std::string& text)
{
    const auto w = words(text);
    if (w.empty())
        throw std::invalid_argument("usage: set ATTR ATOMS...");
    // An unknown attribute throws before anything is set.
    requireAttribute(w[0]);
    const t_max_err code = boxes_.back().box.setText(w[0], rest(text));
    // Posts caused by the set print before the "set ATTR CODE" line; a code of 0 is Max's no-error
    // value.
    host_.runDeferred();
    flushEvents();
    out_ << "set " << w[0] << ' ' << code << '\n';
    return Outcome::next;
}

Runner::Outcome Runner::get(const std::string& text)
{
    const auto w = words(text);
    if (w.size() != 1)
        throw std::invalid_argument("usage: get ATTR");
    requireAttribute(w[0]);
    const auto atoms = boxes_.back().box.get(w[0]);
    // Printing first puts anything posted while getting before the "get" line.
    flushEvents();
    out_ << "get " << w[0];
    // An attribute with no value, or an empty one, prints as "get ATTR" alone.
    if (atoms && !atoms->empty())
        out_ << ' ' << kxhost::formatAtoms(*atoms);
    out_ << '\n';
    return Outcome::next;
}

Runner::Outcome Runner::attrs()
{
    for (const auto& a : host_.attributes(boxClass())) {
        // The {:#x} format prints the flags in hex with a 0x prefix.
        out_ << fmt::format("attr {} {} {} {} {:#x} {} {}\n", a.name, a.type, quoted(a.category), a.order, a.flags,
                            a.visible ? "visible" : "hidden", quoted(a.label));
    }
    return Outcome::next;
}

Runner::Outcome Runner::assist(const std::vector<std::string>& w)
{
    if (w.size() != 3 || (w[1] != "in" && w[1] != "out"))
        throw std::invalid_argument("usage: assist in|out N");
    // "in" asks with 1 and "out" with 2, the values Max uses for an inlet and an outlet.
    const auto text = boxes_.back().box.assist(w[1] == "in" ? 1 : 2, number(w[2], "index"));
    out_ << "assist " << w[1] << ' ' << w[2];
    if (text)
        out_ << ' ' << *text;
    out_ << '\n';
    return Outcome::next;
}

// save OUTLET FILE [mm]: a .json file takes the outlet's last dictionary, any other its last
// matrix.
Runner::Outcome Runner::save(const std::vector<std::string>& w)
{
    // "mm" counts only as the fourth word; any other fourth word is a usage error.
    const bool millimetres = w.size() == 4 && w[3] == "mm";
    if (w.size() != 3 && !millimetres)
        throw std::invalid_argument("usage: save OUTLET FILE [mm] (a matrix to FILE.png, .ply, .yml or .yaml; "
                                    "a dictionary to FILE.json)");
    // Matrices and dictionaries are found by the current box's object and the outlet number.
    const Outlet outlet{boxes_.back().box.object(), number(w[1], "outlet")};
    // A ".json" name, in any case, selects the outlet's last dictionary, and every other name its
    // last matrix.
    if (isJsonFile(w[2])) {
        if (millimetres)
            throw std::runtime_error("\"mm\" writes a .png file, not " + w[2]);
        return saveDictionary(outlet, w[1], w[2]);
    }
    // Only what flushEvents recorded in earlier lines is available here.
    const auto found = lastMatrix_.find(outlet);
    if (found == lastMatrix_.end())
        throw std::runtime_error("no matrix was sent on outlet " + w[1]);
    saveMatrix(found->second, w[2], millimetres ? SaveAs::depthMillimetres : SaveAs::named);
    return Outcome::next;
}

Runner::Outcome Runner::saveDictionary(const Outlet& outlet, const std::string& outletText, const std::string& file)
{
    const auto found = lastDictionary_.find(outlet);
    if (found == lastDictionary_.end())
        throw std::runtime_error("no dictionary was sent on outlet " + outletText);
    const SentDictionary& sent = found->second;
    // json is empty when no dictionary was registered under the name at send time.
    if (!sent.json)
        throw std::runtime_error("dictionary " + sent.name + " sent on outlet " + outletText +
                                 " was not registered when it was sent");
    saveText(*sent.json, file);
    return Outcome::next;
}

// reference FILE [ATOMS...]: the current box's attributes and messages, in Markdown; ATOMS
// are what a box made as the current one needs to open. What the boxes post meanwhile is not
// printed.
Runner::Outcome Runner::reference(const std::string& text)
{
    const auto w = words(text);
    if (w.empty())
        throw std::invalid_argument("usage: reference FILE [ATOMS...]");
    // Earlier events are printed first. After the reference is written, printed_ jumps to the
    // latest sequence and those events are discarded, so the test boxes' posts are never printed
    // and never reach expect.
    flushEvents();
    const std::string cls = boxClass();
    const auto attributes = describeAttributes(host_, boxes_.back().box, boxes_.back().text, rest(text));
    const auto messages = host_.messages(cls);
    saveText(referenceMarkdown(cls, attributes, messages), w[0]);
    printed_ = host_.recorder().lastSequence();
    host_.recorder().discardThrough(printed_);
    // Counts the attributes shown in the inspector, the ones listed by category in the Markdown.
    const auto shown = std::count_if(attributes.begin(), attributes.end(), [](const auto& a) { return a.declared.visible; });
    out_ << fmt::format("reference {}: {} attributes ({} shown), {} messages\n", w[0], attributes.size(), shown,
                        messages.size());
    return Outcome::next;
}

// sim ...: what the simulated cameras do; what the box posted meanwhile comes first.
Runner::Outcome Runner::sim(const std::string& text)
{
    const std::string done = simCommand(text);
    // Flushing after the command puts what the box posted before the command's own line.
    flushEvents();
    out_ << done << '\n';
    return Outcome::next;
}

// expect out|post|warn|error TEXT: an event of that kind whose line holds TEXT was
// recorded since the previous expect.
Runner::Outcome Runner::expect(const std::string& text)
{
    const auto w = words(text);
    if (w.empty() || (w[0] != "out" && w[0] != "post" && w[0] != "warn" && w[0] != "error"))
        throw std::invalid_argument("usage: expect out|post|warn|error TEXT");
    const std::string wanted = rest(text);
    // Event lines start with their kind and '[', and the rfind at position 0 below is a
    // starts-with test. For example, "warn[" matches only warnings.
    const std::string prefix = w[0] + "[";
    flushEvents();
    // The lines are taken out whether or not one matches, so each expect sees only lines since the
    // previous one, and no line can satisfy two expects.
    const auto lines = std::exchange(sinceExpect_, {});
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0 && line.find(wanted) != std::string::npos)
            return Outcome::next;
    err_ << "kxpatch: line " << lineNumber_ << ": expected " << w[0] << " \"" << wanted
         << "\" since the previous expect, but none was recorded\n";
    return Outcome::fail;
}

bool Runner::requireBox(const char* command)
{
    if (!boxes_.empty())
        return true;
    err_ << "kxpatch: line " << lineNumber_ << ": " << command << " needs a box; make one with new\n";
    return false;
}

std::string Runner::boxClass() const
{
    t_symbol* cls = object_classname(boxes_.back().box.object());
    // Gives the current box's class name, or an empty string when the host reports none.
    return cls ? cls->s_name : "";
}

// Set and get name an attribute that the box's class or the object it wraps declares.
void Runner::requireAttribute(const std::string& name) const
{
    // The class's attributes are fetched fresh on each call, including the ones the wrapped object
    // declares.
    const auto attributes = host_.attributes(boxClass());
    if (std::none_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.name == name; }))
        throw std::invalid_argument(boxClass() + " has no attribute \"" + name + "\"");
}

void Runner::flushEvents()
{
    for (auto& e : host_.recorder().eventsSince(printed_)) {
        out_ << e.line << '\n';
        // printed_ advances event by event to the last sequence printed.
        printed_ = e.sequence;
        sinceExpect_.push_back(std::move(e.line));
        if (e.kind == kxhost::EventKind::outlet && e.matrix)
            lastMatrix_[{e.owner, e.outlet}] = std::move(*e.matrix);
        if (e.kind == kxhost::EventKind::outlet && e.selector == "dictionary" && !e.atoms.empty() &&
            e.atoms[0].a_type == A_SYM)
            lastDictionary_[{e.owner, e.outlet}] = {e.atoms[0].a_w.w_sym->s_name, std::move(e.dictionaryJson)};
    }
    // Events already printed are dropped from the recorder once this loop has used them.
    host_.recorder().discardThrough(printed_);
    // Flushing here lets the printed lines reach the output before anything slow or failing that
    // follows.
    out_.flush();
}

} // namespace kxpatch
