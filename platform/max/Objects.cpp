/*
 * Allocates host objects and keeps every live one in a table keyed by its address, so that
 * recordOf turns any pointer into its record or into null. allocateObject builds a zeroed block
 * together with its record and inserts it. freeObject runs the teardown in order, takes the record
 * out of the table and destroys it, which releases the block and any native state. The class
 * lookups at the end read under the class's shared lock.
 */
#include "platform/max/Objects.h"

#include "platform/max/Faults.h"
#include "platform/max/Registry.h"
#include "platform/max/Signatures.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kxhost {
namespace {

// Lookups take the shared lock, while insert and extract take the exclusive lock.
class ObjectTable {
public:
    ObjectRecord* insert(std::unique_ptr<ObjectRecord> record)
    {
        std::unique_lock lock(mutex_);
        ObjectRecord* raw = record.get();
        records_.emplace(raw->object, std::move(record));
        return raw;
    }

    ObjectRecord* find(const void* x) const
    {
        std::shared_lock lock(mutex_);
        auto found = records_.find(static_cast<const t_object*>(x));
        return found == records_.end() ? nullptr : found->second.get();
    }

    std::unique_ptr<ObjectRecord> extract(const void* x)
    {
        std::unique_lock lock(mutex_);
        auto found = records_.find(static_cast<const t_object*>(x));
        if (found == records_.end())
            return nullptr;
        auto record = std::move(found->second);
        records_.erase(found);
        return record;
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<const t_object*, std::unique_ptr<ObjectRecord>> records_;
};

ObjectTable& table()
{
    static ObjectTable instance;
    return instance;
}

void freeBlock(std::byte* block)
{
    std::free(block);
}

} // namespace

t_object* allocateObject(ClassRecord* cls)
{
    if (!cls)
        return nullptr;
    // A negative class size counts as 0, so the header size is used. The size is rounded up to a
    // multiple of 64, as aligned_alloc requires: a class of 100 bytes gets 128.
    const size_t wanted = std::max<size_t>(static_cast<size_t>(std::max(cls->size, 0L)), sizeof(t_object));
    const size_t size = (wanted + 63) / 64 * 64;
    auto* block = static_cast<std::byte*>(std::aligned_alloc(64, size));
    if (!block)
        return nullptr;
    std::memset(block, 0, size);

    auto record = std::make_unique<ObjectRecord>();
    record->memory = {block, &freeBlock};
    record->object = reinterpret_cast<t_object*>(block);
    record->cls = cls;
    // The header points back at its record, and the magic value marks the block as a host object
    // until it is freed.
    record->object->o_host = record.get();
    record->object->o_magic = objectMagic;
    return table().insert(std::move(record))->object;
}

ObjectRecord* recordOf(const void* x)
{
    if (!x)
        return nullptr;
    return table().find(x);
}

ObjectRecord* requireRecord(const void* x, const char* call)
{
    ObjectRecord* record = recordOf(x);
    if (!record)
        hostError(std::string(call) + ": not a live host object");
    return record;
}

t_max_err freeObject(void* x)
{
    if (!x)
        return MAX_ERR_NONE;
    ObjectRecord* record = requireRecord(x, "object_free");
    if (!record)
        return MAX_ERR_INVALID_PTR;
    // Only the first call for an object goes on; any later call while that one runs returns
    // MAX_ERR_NONE.
    if (record->freeing.exchange(true))
        return MAX_ERR_NONE; // already on its way out (a free function freeing itself again)
    t_object* obj = record->object;
    // Listeners hear "free" only when the object has a registered name, and they hear it before
    // the class's free function runs.
    if (registry().nameOf(obj))
        notifyListeners(obj, gensym("free"), nullptr);
    if (record->cls->mfree)
        from_method<FreeMethod>(record->cls->mfree)(obj);
    registry().forget(obj);
    // The magic is cleared while the block still exists, so any copy of the pointer that is read
    // after this finds no host magic.
    obj->o_magic = 0;
    // Destroyed outside the table's lock: built-in state may free the objects it owns.
    auto owned = table().extract(obj);
    owned.reset();
    return MAX_ERR_NONE;
}

t_symbol* classNameOf(const void* x)
{
    ObjectRecord* record = recordOf(x);
    return record ? record->cls->name : nullptr;
}

} // namespace kxhost

// Returns a pointer into the map. Insertions keep it valid, but a later assignment under the same
// name, as addUnsimulatedMopMethods makes, changes the entry it points to.
const kxhost::MethodEntry* kxhost_class::findMethod(t_symbol* methodName) const
{
    std::shared_lock lock(mutex);
    auto found = methods.find(methodName);
    return found == methods.end() ? nullptr : &found->second;
}

t_object* kxhost_class::findAttribute(t_symbol* attrName) const
{
    std::shared_lock lock(mutex);
    auto found = attributeIndex.find(attrName);
    return found == attributeIndex.end() ? nullptr : found->second;
}

t_object* kxhost_class::findAdornment(t_symbol* className) const
{
    std::shared_lock lock(mutex);
    for (t_object* adornment : adornments)
        if (kxhost::classNameOf(adornment) == className)
            return adornment;
    return nullptr;
}

extern "C" {

void* object_alloc(t_class* c)
{
    if (kxhost::injectedFailure("object_alloc"))
        return nullptr;
    return kxhost::allocateObject(c);
}

t_max_err object_free(void* x)
{
    return kxhost::freeObject(x);
}

t_symbol* object_classname(void* x)
{
    return kxhost::classNameOf(x);
}

} // extern "C"
