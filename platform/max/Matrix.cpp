/*
 * Provides the built-in "jit_matrix" class: its constructor applies a given or default info, and
 * its data, setinfo, lock, getinfo and getdata methods take A_CANT arguments, each locking the
 * matrix's mutex around its state. A matrix without both by-reference flags gets a zeroed, tightly
 * packed buffer of its own; one with them only holds a pointer given through "data".
 * snapshotMatrix looks up a matrix registered in "jitter" and can copy its cells into packed order
 * and digest them. registerMatrixClass must run before any matrix is made, since the constructor
 * allocates from the class it stores.
 */
#include "platform/max/Matrix.h"

#include "platform/max/Classes.h"
#include "platform/max/Faults.h"
#include "platform/max/JitterApi.h"
#include "platform/max/Registry.h"
#include "platform/max/Signatures.h"

#include <cstring>
#include <functional>

namespace kxhost {
namespace {

// Null until registerMatrixClass stores the registered class; matrixNew allocates from it.
ClassRecord*& matrixClass()
{
    static ClassRecord* cls = nullptr;
    return cls;
}

// Bytes per plane value; a null or unlisted type gives 0, which validInfo rejects.
long elementBytes(t_symbol* type)
{
    const std::string_view name = type ? type->s_name : "";
    if (name == "char")
        return 1;
    if (name == "long" || name == "float32")
        return 4;
    if (name == "float64")
        return 8;
    return 0;
}

// Counts must lie in 1..32 and every used dim be at least 1; strides and size are not checked, as
// allocateOwned recomputes them for owned matrices.
bool validInfo(const t_jit_matrix_info& info)
{
    if (info.dimcount < 1 || info.dimcount > JIT_MATRIX_MAX_DIMCOUNT || info.planecount < 1 ||
        info.planecount > JIT_MATRIX_MAX_PLANECOUNT || elementBytes(info.type) == 0)
        return false;
    for (long i = 0; i < info.dimcount; ++i)
        if (info.dim[i] < 1)
            return false;
    return true;
}

constexpr long byReferenceFlags = JIT_MATRIX_DATA_REFERENCE | JIT_MATRIX_DATA_FLAGS_USE;

// A matrix that owns its memory gets tightly packed strides and a buffer of that size.
void allocateOwned(MatrixState& m)
{
    // Example: char, 4 planes, dim 320 by 240 gives dimstride 4 and 1280, size 307200.
    long stride = m.info.planecount * elementBytes(m.info.type);
    for (long i = 0; i < m.info.dimcount; ++i) {
        m.info.dimstride[i] = stride;
        stride *= m.info.dim[i];
    }
    m.info.size = stride;
    m.owned.assign(static_cast<size_t>(stride), std::byte{0});
    m.data = m.owned.data();
}

// On invalid info the state is left unchanged; otherwise the caller's info, strides included, is
// copied whole before an owned matrix's strides and size are recomputed.
t_jit_err applyInfo(MatrixState& m, const t_jit_matrix_info* info)
{
    if (!info || !validInfo(*info))
        return JIT_ERR_INVALID_PTR;
    m.info = *info;
    if (m.byReference()) {
        // A by-reference matrix keeps no memory of its own, so any earlier buffer is released.
        m.owned.clear();
        m.owned.shrink_to_fit();
        return JIT_ERR_NONE;
    }
    allocateOwned(m);
    return JIT_ERR_NONE;
}

// A null info means the default 1 by 1, 4-plane char matrix.
void* matrixNew(t_jit_matrix_info* info)
{
    t_object* obj = allocateObject(matrixClass());
    if (!obj)
        return nullptr;
    auto state = std::make_unique<MatrixState>();
    t_jit_matrix_info fallback;
    jit_matrix_info_default(&fallback);
    if (applyInfo(*state, info ? info : &fallback) != JIT_ERR_NONE) {
        hostError("jit_matrix: invalid matrix info");
        freeObject(obj);
        return nullptr;
    }
    recordOf(obj)->native = std::move(state);
    return obj;
}

// Answers an error code cast to a pointer, as every method returns void*; the call is counted even
// when refused.
void* matrixData(t_object* x, void* data)
{
    MatrixState* m = matrixState(x);
    if (!m)
        return reinterpret_cast<void*>(JIT_ERR_INVALID_OBJECT);
    std::scoped_lock lock(m->mutex);
    ++m->calls.data;
    if (!m->byReference()) {
        hostError("jit_matrix data: the matrix owns its memory; only a by-reference matrix takes a pointer");
        return reinterpret_cast<void*>(JIT_ERR_GENERIC);
    }
    m->data = data;
    return reinterpret_cast<void*>(JIT_ERR_NONE);
}

void* matrixSetInfo(t_object* x, t_jit_matrix_info* info)
{
    MatrixState* m = matrixState(x);
    if (!m)
        return reinterpret_cast<void*>(JIT_ERR_INVALID_OBJECT);
    std::scoped_lock lock(m->mutex);
    ++m->calls.setinfo;
    return reinterpret_cast<void*>(applyInfo(*m, info));
}

// Stores any state value and answers the previous one; an unknown object answers null rather than
// an error code.
void* matrixLock(t_object* x, intptr_t state)
{
    MatrixState* m = matrixState(x);
    if (!m)
        return nullptr;
    std::scoped_lock lock(m->mutex);
    ++m->calls.lock;
    const long previous = m->lockState;
    m->lockState = static_cast<long>(state);
    return reinterpret_cast<void*>(static_cast<intptr_t>(previous));
}

void* matrixGetInfo(t_object* x, t_jit_matrix_info* info)
{
    MatrixState* m = matrixState(x);
    if (!m || !info)
        return reinterpret_cast<void*>(JIT_ERR_INVALID_PTR);
    std::scoped_lock lock(m->mutex);
    *info = m->info;
    return reinterpret_cast<void*>(JIT_ERR_NONE);
}

void* matrixGetData(t_object* x, void** data)
{
    MatrixState* m = matrixState(x);
    if (!m || !data)
        return reinterpret_cast<void*>(JIT_ERR_INVALID_PTR);
    std::scoped_lock lock(m->mutex);
    *data = m->data;
    return reinterpret_cast<void*>(JIT_ERR_NONE);
}

// Copies every cell into packed order, dim[0] fastest, whatever the strides; an empty vector when
// there is no data.
std::vector<std::byte> denseCopy(const MatrixState& m)
{
    std::vector<std::byte> bytes;
    if (!m.data)
        return bytes;
    const long cell = m.info.planecount * elementBytes(m.info.type);
    long total = cell;
    for (long d = 0; d < m.info.dimcount; ++d)
        total *= m.info.dim[d];
    bytes.resize(static_cast<size_t>(total));
    std::byte* out = bytes.data();
    // When cells in a row are contiguous the row is one memcpy, otherwise one per cell.
    const bool packedRow = m.info.dimstride[0] == cell;
    const size_t rowBytes = static_cast<size_t>(cell * m.info.dim[0]);
    // Rows of dim[0] cells, walking the outer dimensions by their strides.
    std::function<void(long, const std::byte*)> walk = [&](long d, const std::byte* at) {
        if (d == 0) {
            if (packedRow) {
                std::memcpy(out, at, rowBytes);
                out += rowBytes;
                return;
            }
            for (long x = 0; x < m.info.dim[0]; ++x, out += cell)
                std::memcpy(out, at + x * m.info.dimstride[0], static_cast<size_t>(cell));
            return;
        }
        for (long i = 0; i < m.info.dim[d]; ++i)
            walk(d - 1, at + i * m.info.dimstride[d]);
    };
    // Starts at the outermost dimension and recurses down to rows.
    walk(m.info.dimcount - 1, static_cast<const std::byte*>(m.data));
    return bytes;
}

// FNV-1a over 64-bit words, then the remaining bytes: a digest to tell frames apart.
std::uint64_t digestOf(const std::vector<std::byte>& bytes)
{
    // The standard 64-bit FNV offset basis and prime; for this purpose a whole word is mixed in at
    // a time instead of a byte.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    const size_t words = bytes.size() / 8;
    for (size_t i = 0; i < words; ++i) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i * 8, 8);
        hash = (hash ^ word) * prime;
    }
    for (size_t i = words * 8; i < bytes.size(); ++i)
        hash = (hash ^ static_cast<std::uint64_t>(bytes[i])) * prime;
    return hash;
}

} // namespace

// Both bits must be set; either one alone counts as an owned matrix.
bool MatrixState::byReference() const
{
    return (info.flags & byReferenceFlags) == byReferenceFlags;
}

MatrixState* matrixState(const void* x)
{
    return nativeOf<MatrixState>(x);
}

// An unknown name answers found false with only the name set; none skips copying, any other mode
// digests the copy, and dense also keeps the bytes.
MatrixSnapshot snapshotMatrix(t_symbol* name, MatrixCopy mode)
{
    MatrixSnapshot snapshot;
    snapshot.name = name ? name->s_name : "";
    MatrixState* m = matrixState(registry().find(gensym("jitter"), name));
    if (!m)
        return snapshot;
    std::scoped_lock lock(m->mutex);
    snapshot.found = true;
    snapshot.info = m->info;
    snapshot.data = m->data;
    if (mode != MatrixCopy::none) {
        auto bytes = denseCopy(*m);
        snapshot.digest = digestOf(bytes);
        if (mode == MatrixCopy::dense)
            snapshot.bytes = std::move(bytes);
    }
    return snapshot;
}

void registerMatrixClass()
{
    ClassRecord* cls = makeClass(gensym("jit_matrix"), typed(&matrixNew), nullptr,
                                 sizeof(t_object), {A_CANT}, true);
    // These answer an error code, so an injected failure answers one too.
    void* const failed = reinterpret_cast<void*>(static_cast<intptr_t>(JIT_ERR_GENERIC));
    addMethod(cls, typed(&matrixData), gensym("data"), {A_CANT}, failed);
    addMethod(cls, typed(&matrixSetInfo), gensym("setinfo_ex"), {A_CANT}, failed);
    addMethod(cls, typed(&matrixSetInfo), gensym("setinfo"), {A_CANT}, failed);
    addMethod(cls, typed(&matrixLock), gensym("lock"), {A_CANT});
    addMethod(cls, typed(&matrixGetInfo), gensym("getinfo"), {A_CANT}, failed);
    addMethod(cls, typed(&matrixGetData), gensym("getdata"), {A_CANT}, failed);
    // Registered in the "jitter" namespace, where jit_object_new and findJitter look.
    registerClass(gensym("jitter"), cls);
    matrixClass() = cls;
}

} // namespace kxhost

// Fills a 1 by 1, 4-plane char matrix with packed strides; an injected failure answers the same
// code as a null info.
extern "C" t_jit_err jit_matrix_info_default(t_jit_matrix_info* info)
{
    if (!info || kxhost::injectedFailure("jit_matrix_info_default"))
        return JIT_ERR_INVALID_PTR;
    std::memset(info, 0, sizeof *info);
    info->type = gensym("char");
    info->planecount = 4;
    info->dimcount = 2;
    info->dim[0] = 1;
    info->dim[1] = 1;
    info->dimstride[0] = 4;
    info->dimstride[1] = 4;
    info->size = 4;
    return JIT_ERR_NONE;
}
