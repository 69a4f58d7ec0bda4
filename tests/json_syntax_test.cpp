/*
 * Holds FindJsonSyntaxFault to the judgement of the simdjson parser: a text the parser accepts
 * must have no fault, and a text it refuses must have one at a stated byte offset. Both tables are
 * first run through parserAccepts, so an entry that the linked parser judges otherwise shows up as
 * a wrong table and not as a wrong finder. PositionInText, tested last, turns such an offset into
 * a line and a column.
 */
#include "host/json_syntax.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

namespace keelmark {
namespace {

// The finder gets the same nesting limit as a default parser. The tables test exactly this depth,
// which passes, and one level more, which fails at the first bracket too many, at offset kDepth.
constexpr std::size_t kDepth = simdjson::DEFAULT_MAX_DEPTH;

bool parserAccepts(const std::string& text) {
    simdjson::dom::parser parser;
    return parser.parse(text).error() == simdjson::SUCCESS;
}

TEST(JsonSyntaxFault, NoneInTextsTheParserAccepts) {
    // The numbers sit at the edges: the smallest signed and the largest unsigned 64-bit integer,
    // the largest double, and 1e-400, which underflows to zero without being an error. The long
    // digit string passes because its fraction makes it a double.
    const std::vector<std::string> texts = {
        "0", "-0.5e+10", "1E-5", "[]", "{}", " {\"a\": [1, {\"b\": null}], \"c\": true}\n",
        R"("\ud83d\ude00 \u00e9 \" \\ \/ \b\f\n\r\t")", "\"\xf0\x9f\x98\x80 \xe2\x82\xac \xc3\xa9 \xf4\x8f\xbf\xbf\"",
        "-9223372036854775808", "18446744073709551615", "1.7976931348623157e308", "1e-400",
        "123456789012345678901234567890.5", std::string(kDepth, '[') + std::string(kDepth, ']'),
    };
    for (const std::string& text : texts) {
        ASSERT_TRUE(parserAccepts(text)) << text;
        const auto fault = FindJsonSyntaxFault(text, kDepth);
        // The streamed message is evaluated only when the check fails, that is when there is a
        // fault, so reading through `fault` here is sound.
        EXPECT_FALSE(fault) << text << " -> " << fault->offset << " " << fault->reason;
    }
}

// The offset counts bytes. A text that stops too early is faulted at its end ("1e" at 2), a bad
// escape at its backslash, a bad UTF-8 sequence at its first byte, and a number out of range at
// its first character ("[1, 2e999]" at 4).
struct FaultCase {
    std::string text;
    std::size_t offset;
};

TEST(JsonSyntaxFault, FoundWhereTheTextGoesWrong) {
    const std::vector<FaultCase> cases = {
        {"1e", 2},
        {"-", 1},
        {"[1.]", 3},
        {"[1,]", 3},
        {"{\"a\" 1}", 5},
        {"{1: 2}", 1},
        {"[1 2]", 3},
        {"{\"a\": 1]", 7},
        {"\"\xf4\x90\x80\x80\"", 1},  // above U+10FFFF
        {"\"\xed\xa0\x80\"", 1},      // a surrogate written as UTF-8
        {"\"ab\xe2\x82", 3},          // cut inside a sequence
        {"\"\x80\"", 1},              // a lone continuation byte
        {"\"\\u12g4\"", 1},
        {"\"\\udc00\"", 1},
        {"\"\\ud800\\u0041\"", 1},
        {"-9223372036854775809", 0},
        {"[1, 2e999]", 4},
        {"[truex]", 5},
        {"\xef\xbb\xbf{}", 0},        // a byte order mark is not JSON
        {std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']'), kDepth},
        {"[[[", 3},
    };
    for (const FaultCase& c : cases) {
        EXPECT_FALSE(parserAccepts(c.text)) << c.text;
        const auto fault = FindJsonSyntaxFault(c.text, kDepth);
        // This must be an ASSERT, since the next line reads through `fault`.
        ASSERT_TRUE(fault) << c.text;
        EXPECT_EQ(fault->offset, c.offset) << c.text << ": " << fault->reason;
    }
}

TEST(JsonSyntaxFault, PositionCountsLinesAndCharacters) {
    const std::string text = "{\n  \"\xc3\xa9t\xc3\xa9\": x\r\n}";
    const TextPosition x = PositionInText(text, text.find('x'));
    EXPECT_EQ(x.line, 2u);
    EXPECT_EQ(x.column, 10u);
    const TextPosition brace = PositionInText(text, text.rfind('}'));
    // The pair \r\n ends one line, not two.
    EXPECT_EQ(brace.line, 3u);
    EXPECT_EQ(brace.column, 1u);
    // The offset just past the last byte is valid too, because a fault may lie at the end of the
    // text.
    const TextPosition end = PositionInText(text, text.size());
    EXPECT_EQ(end.column, 2u);
}

}  // namespace
}  // namespace keelmark
