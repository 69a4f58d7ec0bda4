#include "document/temporary_files.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace keelmark {

namespace {

// A slot is free, being filled, holds a path, or is taken by the remover.
enum SlotState : int { kFree, kFilling, kNoted, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

// As many files as one program has open for replacing at once, with room to spare.
constexpr std::size_t kSlots = 32;

std::array<Slot, kSlots> slots;

}  // namespace

int NoteTemporaryFile(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(kNoted);
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetTemporaryFile(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= kSlots) return;
    // A slot the remover has taken stays taken: the program is ending.
    int expected = kNoted;
    slots[static_cast<std::size_t>(slot)].state.compare_exchange_strong(expected, kFree);
}

void RemoveTemporaryFiles() {
    for (Slot& slot : slots) {
        int expected = kNoted;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) unlink(slot.path);
    }
}

}  // namespace keelmark
