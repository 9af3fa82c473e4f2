// Outlet messages: recorded in call order with the outlet's index from the left, and with a
// copy of the matrix or dictionary they name, taken before the sender can change it; then
// the cord from that outlet, if a test connected one, runs.
#include "platform/max/AtomText.h"
#include "platform/max/Cords.h"
#include "platform/max/Dictionary.h"
#include "platform/max/EventText.h"
#include "platform/max/Matrix.h"
#include "platform/max/Obex.h"
#include "platform/max/Recorder.h"
#include "platform/max/Threads.h"

using namespace kxhost;

namespace {

void* send(void* o, t_symbol* s, long ac, const t_atom* av)
{
    const OutletPlace place = placeOf(o);
    if (!place.box) {
        hostError(std::string("outlet: not a live outlet (") + (s ? s->s_name : "") + ")");
        return nullptr;
    }
    Event event;
    event.kind = EventKind::outlet;
    event.thread = threadName();
    event.owner = place.box;
    t_symbol* cls = classNameOf(place.box);
    event.ownerClass = cls ? cls->s_name : "-";
    event.outlet = place.index;
    event.selector = s ? s->s_name : "";
    event.atoms.assign(av, av + (av && ac > 0 ? ac : 0));
    if (!event.atoms.empty() && event.atoms[0].a_type == A_SYM) {
        t_symbol* name = event.atoms[0].a_w.w_sym;
        if (s == gensym("jit_matrix"))
            event.matrix = snapshotMatrix(name, recorder().matrixCopy());
        else if (s == gensym("dictionary"))
            event.dictionaryJson = dictionaryJson(name);
    }
    event.line = renderLine(event);
    if (!hasCord(place.box, place.index)) {
        recorder().record(std::move(event));
        return nullptr;
    }
    Event recorded = event;
    event.sequence = recorder().record(std::move(recorded));
    followCord(event);
    return nullptr;
}

} // namespace

extern "C" {

void* outlet_bang(void* o)
{
    return send(o, gensym("bang"), 0, nullptr);
}

void* outlet_int(void* o, t_atom_long n)
{
    t_atom a{};
    atom_setlong(&a, n);
    return send(o, gensym("int"), 1, &a);
}

void* outlet_float(void* o, double f)
{
    t_atom a{};
    atom_setfloat(&a, f);
    return send(o, gensym("float"), 1, &a);
}

void* outlet_list(void* o, t_symbol* /*s*/, short ac, t_atom* av)
{
    return send(o, gensym("list"), ac, av);
}

void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av)
{
    return send(o, s, ac, av);
}

} // extern "C"
