// The C++ interface that tests and the runner use to drive the headless host like a patch:
// load externals, make boxes from text, message them, set and get attributes as a patch
// does, read what was recorded, run deferred work and quit tasks, inject failures.
#pragma once

#include "platform/max/Cords.h"
#include "platform/max/Delivery.h"
#include "platform/max/JitterApi.h"
#include "platform/max/Recorder.h"
#include "platform/max/Threads.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxhost {

// A box made as a patch makes it; freed when the handle goes.
class Box {
public:
    Box() = default;
    explicit Box(t_object* box) : box_(box) {}
    ~Box();
    Box(Box&& other) noexcept;
    Box& operator=(Box&& other) noexcept;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    t_object* object() const { return box_; }
    t_object* jitterObject() const;
    explicit operator bool() const { return box_ != nullptr; }

    Delivery send(std::string_view selector, std::vector<t_atom> atoms = {}, long inlet = 0);
    // "selector atoms..." parsed as a patch message box parses it.
    Delivery sendText(std::string_view message, long inlet = 0);

    // As a patch sets it: clip, opaque flags, deferral off the main thread.
    t_max_err set(std::string_view attribute, std::vector<t_atom> atoms);
    t_max_err setText(std::string_view attribute, std::string_view atoms);
    // As a patch gets it; nothing when refused or unknown.
    std::optional<std::vector<t_atom>> get(std::string_view attribute) const;

    // The box's assist text for io 1 (inlet) or 2 (outlet); nothing when left untouched.
    std::optional<std::string> assist(long io, long index) const;
    std::size_t outletCount() const;

    // A patch cord from the outlet (counted from the left) to `handler`, which gets each
    // message the outlet sends, on the sending thread, once it is recorded; it may message
    // this box or any other. An empty handler removes the cord; freeing the box removes all.
    void connect(int outlet, OutletHandler handler);

    void free();

private:
    t_object* box_ = nullptr;
};

struct AttributeInfo {
    std::string name;
    std::string type;
    std::string category;
    long order = 0;
    long flags = 0;
    bool visible = true;
    std::string label;
    std::vector<t_atom> enumvals;
    std::string style;
    long size = 1;
    // The bounds of the values the attribute keeps: the clip's, each only when the clip uses
    // it, else the "min" and "max" the attribute declares (its setter keeps to them).
    std::optional<double> clipMin;
    std::optional<double> clipMax;
};

// A message a class answers: its name and the argument types it was registered with.
struct MessageInfo {
    std::string name;
    std::vector<short> types;
};

class Host {
public:
    // The constructing thread becomes the host's main thread.
    Host();

    static void load(const std::filesystem::path& external);

    // "CLASS atoms..." as typed into a box; an empty Box when creation failed.
    Box newBox(std::string_view text);

    Recorder& recorder() const;
    std::size_t runDeferred();
    std::size_t pendingDeferred() const;
    void runQuitTasks();
    void setMaxVersion(short version);
    void failCall(std::string_view call, int nth = 1);
    void clearFaults();

    // The attributes a box of that class shows: its own and its Jitter class's, ordered by
    // category (in order of first appearance) and then by "order".
    std::vector<AttributeInfo> attributes(std::string_view boxClass) const;
    // The messages a patch can send a box of that class, its own and its Jitter class's, by
    // name: those the external registered (not its private A_CANT methods, nor the standard
    // matrix-operator messages the host does not run).
    std::vector<MessageInfo> messages(std::string_view boxClass) const;

    // The object registered under name in "jitter" (matrices, nodes); the dictionary
    // registered under name.
    t_object* findJitter(std::string_view name) const;
    t_dictionary* findDictionary(std::string_view name) const;
};

} // namespace kxhost
