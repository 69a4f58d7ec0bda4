/*
 * Packs each edge into one key, smaller index in the high half, and probes linearly from its hash.
 */
#include "model/edge_set.h"

namespace keelmark {

void EdgeSet::reset(std::size_t edges) {
    // Ten edges get 32 slots: half stay empty to end probes, and a power of two suits mask_.
    std::size_t capacity = 16;
    while (capacity < 2 * edges) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    mask_ = capacity - 1;
}

bool EdgeSet::insert(std::uint16_t a, std::uint16_t b) {
    const std::uint32_t key = a < b ? (std::uint32_t{a} << 16 | b) : (std::uint32_t{b} << 16 | a);
    std::size_t slot = (key * 0x9E3779B1u) >> 7 & mask_;
    while (slots_[slot] != kEmpty) {
        if (slots_[slot] == key) return false;
        slot = (slot + 1) & mask_;
    }
    slots_[slot] = key;
    return true;
}

}  // namespace keelmark
