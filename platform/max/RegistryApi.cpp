// Registration, attachment and notification through the C interface.
#include "platform/max/Attributes.h"
#include "platform/max/EventText.h"
#include "platform/max/Faults.h"
#include "platform/max/Objects.h"
#include "platform/max/Recorder.h"
#include "platform/max/Registry.h"
#include "platform/max/Signatures.h"
#include "platform/max/Threads.h"

using namespace kxhost;

namespace kxhost {

t_max_err notifyListeners(t_object* obj, t_symbol* msg, void* data)
{
    Event event;
    event.kind = EventKind::notify;
    event.thread = threadName();
    event.owner = obj;
    t_symbol* cls = classNameOf(obj);
    event.ownerClass = cls ? cls->s_name : "-";
    event.message = msg ? msg->s_name : "";
    // data is read as an attribute object only for attr_modified and only when attributeState
    // accepts it.
    if (msg == gensym("attr_modified") && attributeState(data))
        event.attribute = attributeName(static_cast<t_object*>(data))->s_name;
    if (t_symbol* sender = registry().nameOf(obj))
        event.senderName = sender->s_name;
    event.line = renderLine(event);
    // Recorded before any listener runs, so this notification's sequence precedes everything the
    // listeners' notify methods record.
    recorder().record(std::move(event));

    t_symbol* name = registry().nameOf(obj);
    // listenersOf hands back a copy and releases the registry lock, so a notify method may attach,
    // detach or register without deadlock; listeners added meanwhile are not called this time.
    for (t_object* listener : registry().listenersOf(obj)) {
        ObjectRecord* record = recordOf(listener);
        // Listeners without an object record or without a notify method are skipped; the notify
        // results are ignored and the call answers MAX_ERR_NONE.
        const MethodEntry* notify = record ? record->cls->findMethod(gensym("notify")) : nullptr;
        if (!notify)
            continue;
        from_method<NotifyMethod>(notify->fn)(listener, name, msg, obj, data);
    }
    return MAX_ERR_NONE;
}

} // namespace kxhost

extern "C" {

void* object_register(t_symbol* name_space, t_symbol* s, void* x)
{
    // A null name, null name space, missing object record or injected failure answers null, the
    // same as a name held by another object.
    if (!s || !name_space || !requireRecord(x, "object_register") || injectedFailure("object_register"))
        return nullptr;
    return registry().add(name_space, s, static_cast<t_object*>(x));
}

t_max_err object_unregister(void* x)
{
    // Fails with MAX_ERR_GENERIC when x had no registered name.
    return registry().removeName(static_cast<t_object*>(x)) ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

void* object_findregistered(t_symbol* name_space, t_symbol* s)
{
    if (injectedFailure("object_findregistered"))
        return nullptr;
    return registry().find(name_space, s);
}

void* object_attach(t_symbol* name_space, t_symbol* s, void* x)
{
    if (injectedFailure("object_attach"))
        return nullptr;
    return registry().attach(name_space, s, static_cast<t_object*>(x));
}

t_max_err object_detach(t_symbol* name_space, t_symbol* s, void* x)
{
    if (injectedFailure("object_detach"))
        return MAX_ERR_GENERIC;
    // MAX_ERR_GENERIC both for an unknown name and for a client that was not listening.
    return registry().detach(name_space, s, static_cast<t_object*>(x)) ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

t_max_err object_notify(void* x, t_symbol* s, void* data)
{
    if (!requireRecord(x, "object_notify"))
        return MAX_ERR_INVALID_PTR;
    return notifyListeners(static_cast<t_object*>(x), s, data);
}

void* jit_object_register(void* x, t_symbol* s)
{
    if (!s || !requireRecord(x, "jit_object_register") || injectedFailure("jit_object_register"))
        return nullptr;
    // Jitter names all live in the jitter name space, so the same name under another name space
    // does not clash.
    return registry().add(gensym("jitter"), s, static_cast<t_object*>(x));
}

void* jit_object_findregistered(t_symbol* s)
{
    // Going through object_findregistered means its injected failure, keyed under
    // object_findregistered, applies here too.
    return object_findregistered(gensym("jitter"), s);
}

void* jit_object_attach(t_symbol* s, void* x)
{
    if (injectedFailure("jit_object_attach"))
        return nullptr;
    return registry().attach(gensym("jitter"), s, static_cast<t_object*>(x));
}

t_jit_err jit_object_detach(t_symbol* s, void* x)
{
    if (injectedFailure("jit_object_detach"))
        return JIT_ERR_GENERIC;
    // Detaching from a name nobody is listening to is not an error: the matrix may be gone.
    registry().detach(gensym("jitter"), s, static_cast<t_object*>(x));
    return JIT_ERR_NONE;
}

} // extern "C"
