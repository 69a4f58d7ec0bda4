/*
 * Hashes a name byte by byte through a 256-entry table built at compile time, lower-casing each
 * byte first, so names differing only in ASCII case share an id; an empty name gives 0.
 */
#include "document/name_hash.h"

#include <array>

#include "document/text.h"

namespace keelmark {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// One shift step keeps the sign bit, unlike the standard CRC-32 table.
constexpr std::uint32_t arithmeticShiftRight(std::uint32_t c) { return (c >> 1) | (c & 0x80000000u); }

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int step = 0; step < 8; ++step) {
            // For i = 1 the first step gives 0xEDB88320 and the second, copying the sign bit,
            // 0xF6DC4190.
            c = (c & 1u) ? arithmeticShiftRight(c) ^ kPolynomial : arithmeticShiftRight(c);
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = makeTable();

}  // namespace

std::uint32_t NameHash(std::string_view name) {
    std::uint32_t hash = 0xFFFFFFFFu;
    for (char ch : name) {
        const auto b = static_cast<std::uint8_t>(AsciiLower(ch));
        hash = (hash >> 8) ^ kTable[(b ^ hash) & 0xFFu];
    }
    return ~hash;
}

}  // namespace keelmark
