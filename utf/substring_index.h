#pragma once
// An index of every substring of a growing set of texts. It answers, in time
// proportional to the length of the question, which of the texts added so far
// was the earliest to contain a given text.
//
// It is a suffix automaton over all the texts: each state stands for a set of
// substrings that always occur together, and remembers the earliest text that
// held them. That owner is settled when the state is made and never changes,
// since every later text is later; a state split off another inherits its
// owner, because its substrings occurred exactly where the other's did.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "document/stable_array.h"

namespace keelmark::utf {

class SubstringIndex {
public:
    SubstringIndex();

    // Adds a text; texts are numbered 0, 1, ... in the order they are added.
    void add(std::string_view text);
    // The number of the earliest text that contains `text`; none for an empty text.
    std::optional<std::uint32_t> earliestContaining(std::string_view text) const;

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct State {
        std::uint32_t length;  // of the longest substring the state stands for
        std::uint32_t link;    // the state of the longest suffix that stands elsewhere
        std::uint32_t owner;   // the earliest text holding the state's substrings
        // The state's first edge, kept here since most states have one only:
        // 0 when it has none.
        std::uint32_t firstTarget;
        // Its further edges lie back to back in edges_ from `more`, in room
        // for the power of two at or above their count, so that looking one
        // up reads one stretch of memory.
        std::uint32_t more;
        std::uint8_t firstByte;
        std::uint8_t moreCount;
    };
    struct Edge {
        std::uint32_t target;
        std::uint8_t byte;
    };

    // Where the state's edge for the byte keeps its target; null when it has none.
    std::uint32_t* edge(std::uint32_t state, std::uint8_t byte);
    std::uint32_t target(std::uint32_t state, std::uint8_t byte) const;
    void addEdge(std::uint32_t state, std::uint8_t byte, std::uint32_t target);
    // Copies `count` further edges from `from` into new room for `room` edges
    // at the end of edges_, and returns where that room starts.
    std::uint32_t copyEdges(std::uint32_t from, std::uint8_t count, std::size_t room);
    std::uint32_t newState(std::uint32_t length, std::uint32_t link, std::uint32_t owner);
    std::uint32_t extend(std::uint32_t last, std::uint8_t byte);
    std::uint32_t split(std::uint32_t from, std::uint8_t byte, std::uint32_t state);

    StableArray<State> states_;  // never moved as it grows
    std::vector<Edge> edges_;
    // The root branches widely, so its edges are kept by byte; 0 = no edge
    // (no edge ever leads back to the root).
    std::array<std::uint32_t, 256> rootEdges_{};
    std::uint32_t texts_ = 0;
};

}  // namespace keelmark::utf
