#pragma once
// A set of undirected edges between 16-bit vertex indices: open addressing
// over one flat table, so that finding the distinct edges of a part costs no
// allocation per edge.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keelmark {

class EdgeSet {
public:
    // Empties the set and makes room for `edges` edges without growing.
    void reset(std::size_t edges);
    // Adds the edge (a, b), the same as (b, a); false when it was there already.
    bool insert(std::uint16_t a, std::uint16_t b);

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;  // no edge has both ends 0xFFFF
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

}  // namespace keelmark
