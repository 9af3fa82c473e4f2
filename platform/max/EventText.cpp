/*
 * Renders one recorded event as one printed line, chosen by its kind. Outlet messages show their
 * atoms, with a matrix summary in place of the first atom. Posts show their level and owner class.
 * Notifications show their message with the attribute or the sender's name.
 */
#include "platform/max/EventText.h"

#include "platform/max/AtomText.h"

#include <span>

namespace kxhost {
namespace {

const char* levelWord(PostLevel level)
{
    switch (level) {
    case PostLevel::post:
        return "post";
    case PostLevel::warn:
        return "warn";
    case PostLevel::error:
        return "error";
    case PostLevel::obtrusive:
        return "obtrusive";
    case PostLevel::system:
        return "system";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::string matrixText(const MatrixSnapshot& matrix)
{
    std::string text = matrix.name;
    if (!matrix.found)
        return text + " (no such matrix)";
    std::string dims;
    // Stops at both dimcount and the Jitter maximum; dims 320 and 240 print as "320x240".
    for (long i = 0; i < matrix.info.dimcount && i < JIT_MATRIX_MAX_DIMCOUNT; ++i)
        dims += (i ? "x" : "") + std::to_string(matrix.info.dim[i]);
    return text + " dim=" + dims + " planes=" + std::to_string(matrix.info.planecount) +
           " type=" + (matrix.info.type ? matrix.info.type->s_name : "");
}

} // namespace

std::string renderLine(const Event& event)
{
    switch (event.kind) {
    case EventKind::outlet: {
        std::string line = "out[" + std::to_string(event.outlet) + "] " + event.selector;
        std::span<const t_atom> atoms(event.atoms);
        // The matrix summary stands for the first atom, which is therefore skipped.
        if (event.matrix && !atoms.empty()) {
            line += ' ' + matrixText(*event.matrix);
            atoms = atoms.subspan(1);
        }
        if (!atoms.empty())
            line += ' ' + formatAtoms(atoms);
        return line;
    }
    case EventKind::post: {
        std::string text = event.text;
        if (!text.empty() && text.back() == '\n')
            text.pop_back(); // one printed line; the recorded text keeps its line end
        return std::string(levelWord(event.level)) + "[" + event.ownerClass + "] " + text;
    }
    case EventKind::notify:
    {
        // The changed attribute wins; the sender's name shows only without it, and with neither
        // nothing follows the message.
        const std::string& name = event.attribute.empty() ? event.senderName : event.attribute;
        return "notify[" + event.ownerClass + "] " + event.message + (name.empty() ? "" : " " + name);
    }
    }
    return {};
}

} // namespace kxhost
