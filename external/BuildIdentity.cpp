/*
 * Finds the GNU build-id of the loaded library that holds this code. dl_iterate_phdr visits each
 * loaded object, and visit picks the one whose loadable segments span the address of
 * readBuildIdentity itself. That object's note segments are then searched. buildIdIn walks one
 * note segment header by header, stepping over 4-byte-padded name and descriptor fields, and
 * returns the descriptor bytes of the first build-id note.
 */
#include "external/BuildIdentity.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kx {
namespace {

constexpr std::size_t noteAlignment = 4;

constexpr std::size_t aligned(std::size_t size)
{
    // Rounds up to a multiple of four: aligned(3) is 4, aligned(4) stays 4, aligned(5) is 8.
    return (size + noteAlignment - 1) & ~(noteAlignment - 1);
}

// The GNU build-id among the notes of one segment, empty when there is none.
std::vector<std::uint8_t> buildIdIn(const std::uint8_t* notes, std::size_t size)
{
    constexpr std::string_view owner{"GNU", 4}; // the name's terminating zero is part of it
    std::size_t at = 0;
    // A header that would run past the segment's end ends the walk.
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        // Copied out rather than cast, since the note's bytes carry no alignment promise for the
        // header type.
        std::memcpy(&header, notes + at, sizeof header);
        const std::size_t name = at + sizeof header;
        const std::size_t desc = name + aligned(header.n_namesz);
        const std::size_t next = desc + aligned(header.n_descsz);
        // A note whose padded fields overrun the segment is treated as the end; no partial
        // descriptor is returned.
        if (next > size)
            break;
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == owner.size() &&
            std::memcmp(notes + name, owner.data(), owner.size()) == 0)
            return {notes + desc, notes + desc + header.n_descsz};
        at = next;
    }
    return {};
}

struct Search {
    ElfW(Addr) address;
    std::vector<std::uint8_t> identity;
};

// Only PT_LOAD segments count, each spanning its load bias plus virtual address for p_memsz bytes.
bool holds(const dl_phdr_info& object, ElfW(Addr) address)
{
    const auto* end = object.dlpi_phdr + object.dlpi_phnum;
    return std::any_of(object.dlpi_phdr, end, [&](const ElfW(Phdr)& segment) {
        const ElfW(Addr) start = object.dlpi_addr + segment.p_vaddr;
        return segment.p_type == PT_LOAD && address >= start && address < start + segment.p_memsz;
    });
}

// Called for each loaded object: stops at the one that holds the searched address.
int visit(dl_phdr_info* object, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    if (!holds(*object, search.address))
        return 0;
    for (const auto* segment = object->dlpi_phdr; segment != object->dlpi_phdr + object->dlpi_phnum; ++segment) {
        if (segment->p_type != PT_NOTE)
            continue;
        // The segment's run-time address is the object's load bias plus its virtual address.
        const auto* notes = reinterpret_cast<const std::uint8_t*>(object->dlpi_addr + segment->p_vaddr);
        search.identity = buildIdIn(notes, segment->p_memsz);
        if (!search.identity.empty())
            break;
    }
    // Returning nonzero ends the iteration at the holding object even when it had no build-id, so
    // no other object's id is ever taken.
    return 1;
}

} // namespace

std::vector<std::uint8_t> readBuildIdentity()
{
    Search search{reinterpret_cast<ElfW(Addr)>(&readBuildIdentity), {}};
    dl_iterate_phdr(&visit, &search);
    if (search.identity.empty())
        throw std::runtime_error("kx.oriel found no build-id in its library");
    return search.identity;
}

} // namespace kx
