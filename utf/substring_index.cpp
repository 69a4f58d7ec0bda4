#include "utf/substring_index.h"

#include <algorithm>
#include <bit>

namespace keelmark::utf {

namespace {

// The room kept for a state's further edges: none, or the power of two at or above their count.
std::size_t roomFor(unsigned count) { return count == 0 ? 0 : std::bit_ceil(count); }

}  // namespace

SubstringIndex::SubstringIndex() { states_.push_back({0, kNone, kNone, 0, 0, 0, 0}); }

std::uint32_t* SubstringIndex::edge(std::uint32_t state, std::uint8_t byte) {
    if (state == 0) return rootEdges_[byte] ? &rootEdges_[byte] : nullptr;
    State& s = states_[state];
    if (s.firstTarget != 0 && s.firstByte == byte) return &s.firstTarget;
    Edge* const more = edges_.data() + s.more;
    Edge* const found = std::find_if(more, more + s.moreCount, [byte](const Edge& e) { return e.byte == byte; });
    return found == more + s.moreCount ? nullptr : &found->target;
}

std::uint32_t SubstringIndex::target(std::uint32_t state, std::uint8_t byte) const {
    const std::uint32_t* found = const_cast<SubstringIndex*>(this)->edge(state, byte);
    return found ? *found : 0;
}

void SubstringIndex::addEdge(std::uint32_t state, std::uint8_t byte, std::uint32_t target) {
    if (state == 0) {
        rootEdges_[byte] = target;
        return;
    }
    State& s = states_[state];
    if (s.firstTarget == 0) {
        s.firstTarget = target;
        s.firstByte = byte;
        return;
    }
    if (roomFor(s.moreCount) == s.moreCount) s.more = copyEdges(s.more, s.moreCount, roomFor(s.moreCount + 1u));
    edges_[s.more + s.moreCount] = {target, byte};
    ++s.moreCount;
}

std::uint32_t SubstringIndex::copyEdges(std::uint32_t from, std::uint8_t count, std::size_t room) {
    const auto at = static_cast<std::uint32_t>(edges_.size());
    edges_.resize(edges_.size() + room);
    std::copy_n(edges_.begin() + from, count, edges_.begin() + at);
    return at;
}

std::uint32_t SubstringIndex::newState(std::uint32_t length, std::uint32_t link, std::uint32_t owner) {
    return static_cast<std::uint32_t>(states_.push_back({length, link, owner, 0, 0, 0, 0}));
}

// Makes a copy of `state` for its substrings no longer than the longest one of
// `from` plus `byte`, and moves the edges that reach them to the copy.
std::uint32_t SubstringIndex::split(std::uint32_t from, std::uint8_t byte, std::uint32_t state) {
    State copy = states_[state];  // the same suffix link, owner and edges
    copy.length = states_[from].length + 1;
    copy.more = copyEdges(copy.more, copy.moreCount, roomFor(copy.moreCount));
    const auto made = static_cast<std::uint32_t>(states_.push_back(copy));
    states_[state].link = made;
    for (std::uint32_t p = from; p != kNone; p = states_[p].link) {
        std::uint32_t* reaching = edge(p, byte);
        if (*reaching != state) break;
        *reaching = made;
    }
    return made;
}

// One step of adding the current text: from the state of its prefix so far,
// returns the state of that prefix followed by `byte`.
std::uint32_t SubstringIndex::extend(std::uint32_t last, std::uint8_t byte) {
    if (const std::uint32_t known = target(last, byte)) {
        return states_[known].length == states_[last].length + 1 ? known : split(last, byte, known);
    }
    const std::uint32_t added = newState(states_[last].length + 1, 0, texts_);
    std::uint32_t p = last;
    for (; p != kNone && target(p, byte) == 0; p = states_[p].link) addEdge(p, byte, added);
    if (p != kNone) {
        const std::uint32_t q = target(p, byte);
        states_[added].link = states_[q].length == states_[p].length + 1 ? q : split(p, byte, q);
    }
    return added;
}

void SubstringIndex::add(std::string_view text) {
    std::uint32_t last = 0;
    for (char c : text) last = extend(last, static_cast<std::uint8_t>(c));
    ++texts_;
}

std::optional<std::uint32_t> SubstringIndex::earliestContaining(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    std::uint32_t state = 0;
    for (char c : text) {
        state = target(state, static_cast<std::uint8_t>(c));
        if (state == 0) return std::nullopt;
    }
    return states_[state].owner;
}

}  // namespace keelmark::utf
