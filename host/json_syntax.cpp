/*
 * Checks a text against the JSON grammar in one forward pass, keeping nothing of the values, only
 * the byte offset and reason of the first fault. The main loop alternates between reading a value
 * and handling what follows it; a stack of open brackets tells whether a comma leads to a member
 * name or straight to a value. The steps share one read position and one fault slot: a failing
 * step fills the slot and its callers pass the failure up at once. Two free functions measure a
 * UTF-8 sequence, which the string scan relies on, and turn a byte offset into a line and column.
 */
#include "host/json_syntax.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace keelmark {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A scan without recursion: the open objects and arrays are kept on a stack.
class Scanner {
public:
    Scanner(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

    // For {"a":[1]}, value() returns opened for '{' (having read the name and colon) and again for
    // '[', then done for 1; afterValue() closes both brackets and finds the end. An empty stack
    // after a true result therefore means the whole text is read.
    std::optional<JsonSyntaxFault> run() {
        skipSpace();
        if (atEnd()) return fault(pos_, "no JSON value in the text");
        for (;;) {
            const Step step = value();
            if (step == Step::fault) return fault_;
            if (step == Step::opened) continue;
            if (!afterValue()) return fault_;
            if (open_.empty()) return std::nullopt;
        }
    }

private:
    enum class Step { done, opened, fault };

    bool atEnd() const { return pos_ >= text_.size(); }
    // Past the end this gives 0, which matches none of the characters the callers look for. A NUL
    // in the text looks the same, so code that must tell the two apart asks atEnd().
    unsigned char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
    }
    void skipSpace() {
        while (!atEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
    }
    // The returned optional is always filled, so `!fault(...)` records the fault and yields false
    // in one expression.
    std::optional<JsonSyntaxFault> fault(std::size_t offset, std::string reason) {
        fault_ = JsonSyntaxFault{offset, std::move(reason)};
        return fault_;
    }
    Step fail(std::size_t offset, std::string reason) {
        fault(offset, std::move(reason));
        return Step::fault;
    }

    // One value, or the opening of a non-empty container whose first value
    // (after its key, in an object) comes next.
    Step value() {
        skipSpace();
        if (atEnd()) return fail(pos_, "unexpected end of the text; a value is missing");
        switch (text_[pos_]) {
            case '{': return openContainer('{', '}');
            case '[': return openContainer('[', ']');
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default:
                if (text_[pos_] == '-' || isDigit(text_[pos_])) return number();
                return fail(pos_, "unexpected character; a value is expected here");
        }
    }

    Step openContainer(char open, char close) {
        // Tested before the push, so empty containers count too: with a limit of 2, "[[[" fails at
        // offset 2.
        if (open_.size() >= maxDepth_)
            return fail(pos_, "objects and arrays nested deeper than " + std::to_string(maxDepth_) + " levels");
        open_.push_back(open);
        ++pos_;
        skipSpace();
        if (peek() == static_cast<unsigned char>(close)) {
            ++pos_;
            open_.pop_back();
            return Step::done;
        }
        // The first member's name is consumed here and later ones after their comma, so value()
        // always starts where a value belongs.
        if (open == '{' && !key()) return Step::fault;
        return Step::opened;
    }

    // After a complete value: commas, closing brackets and, at the top, the end.
    // True when another value is expected next or the text ended properly.
    bool afterValue() {
        for (;;) {
            skipSpace();
            if (open_.empty()) {
                if (!atEnd()) fault(pos_, "unexpected text after the end of the JSON value");
                return atEnd();
            }
            const bool inObject = open_.back() == '{';
            if (peek() == ',') {
                ++pos_;
                // A closing bracket is not accepted after a comma: in "[1,]" the next value()
                // fails on ']', and in an object key() does.
                return !inObject || key();
            }
            if (peek() == (inObject ? '}' : ']')) {
                ++pos_;
                open_.pop_back();
                // The closed container is itself a complete value, so what follows it is judged by
                // the bracket now on top of the stack.
                continue;
            }
            fault(pos_, atEnd() ? std::string("unexpected end of the text; ") + (inObject ? "'}'" : "']'") + " is missing"
                                : std::string("expected ',' or ") + (inObject ? "'}'" : "']'"));
            return false;
        }
    }

    bool key() {
        skipSpace();
        if (peek() != '"') {
            fault(pos_, "expected a member name in double quotes");
            return false;
        }
        if (string() == Step::fault) return false;
        skipSpace();
        if (peek() != ':') {
            fault(pos_, "expected ':' after the member name");
            return false;
        }
        ++pos_;
        return true;
    }

    Step literal(std::string_view word) {
        // Only the word's own letters are compared. In "truex" the scan stops at 'x', which
        // afterValue() then refuses.
        if (text_.substr(pos_, word.size()) != word) return fail(pos_, "unknown word; expected true, false or null");
        pos_ += word.size();
        return Step::done;
    }

    Step string() {
        // The opening quote's offset is kept because an unclosed string is noticed only at the end
        // of the text.
        const std::size_t start = pos_++;
        for (;;) {
            if (atEnd()) return fail(start, "string without its closing quote");
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return Step::done;
            }
            if (c == '\\') {
                if (!escape()) return Step::fault;
            } else if (c < 0x20) {
                return fail(pos_, "control character in a string (it must be written as an escape)");
            } else if (c < 0x80) {
                ++pos_;
            } else if (!utf8Sequence()) {
                return Step::fault;
            }
        }
    }

    // The four hex digits of a \u escape at pos_, or -1.
    int hex4(std::size_t at) const {
        int code = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = at + i < text_.size() ? hexValue(text_[at + i]) : -1;
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        return code;
    }

    bool escape() {
        const std::size_t start = pos_;
        // A backslash that ends the text gives 0 here and is refused as an unknown escape.
        const unsigned char c = peek(1);
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't') {
            pos_ += 2;
            return true;
        }
        if (c != 'u') return !fault(start, "unknown escape in a string");
        const int code = hex4(start + 2);
        if (code < 0) return !fault(start, "\\u must be followed by four hex digits");
        pos_ += 6;
        if (code >= 0xDC00 && code <= 0xDFFF) return !fault(start, "low surrogate escape without a high surrogate before it");
        if (code < 0xD800 || code > 0xDBFF) return true;
        const int low = peek() == '\\' && peek(1) == 'u' ? hex4(pos_ + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return !fault(start, "high surrogate escape without a low surrogate after it");
        pos_ += 6;
        return true;
    }

    bool utf8Sequence() {
        const std::size_t length = Utf8SequenceLength(text_, pos_);
        if (length == 0) return !fault(pos_, "invalid UTF-8");
        pos_ += length;
        return true;
    }

    bool digits(const char* missing) {
        if (!isDigit(static_cast<char>(peek()))) return !fault(pos_, missing);
        while (isDigit(static_cast<char>(peek()))) ++pos_;
        return true;
    }

    Step number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        // A leading zero stands alone: "01" ends as a number after the 0, and afterValue() refuses
        // the 1.
        if (peek() == '0') {
            ++pos_;
        } else if (!digits("expected a digit")) {
            return Step::fault;
        }
        bool integer = true;
        if (peek() == '.') {
            ++pos_;
            integer = false;
            if (!digits("expected a digit after the decimal point")) return Step::fault;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            integer = false;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!digits("expected a digit in the exponent")) return Step::fault;
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        if (!fitsNumber(token, integer)) return fail(start, "number too large to be held");
        return Step::done;
    }

    // The token's grammar is already checked, so only its size can fail. 18446744073709551615 fits
    // and one more does not; negative integers must fit the signed 64-bit range.
    static bool fitsNumber(std::string_view token, bool integer) {
        if (integer) {
            const char* end = token.data() + token.size();
            if (token.front() == '-') {
                std::int64_t value;
                return std::from_chars(token.data(), end, value).ec == std::errc();
            }
            std::uint64_t value;
            return std::from_chars(token.data(), end, value).ec == std::errc();
        }
        // strtod needs a terminated string, which a view into the text is not. 1e400 becomes
        // infinity and is refused, while 1e-400 underflows to a finite value and passes.
        const std::string copy(token);
        return std::isfinite(std::strtod(copy.c_str(), nullptr));
    }

    // A view only: the caller's text must outlive the scanner.
    std::string_view text_;
    std::size_t maxDepth_;
    std::size_t pos_ = 0;
    // The opening characters, innermost last; the size is the current nesting depth.
    std::vector<char> open_;
    std::optional<JsonSyntaxFault> fault_;
};

}  // namespace

std::optional<JsonSyntaxFault> FindJsonSyntaxFault(std::string_view text, std::size_t maxDepth) {
    return Scanner(text, maxDepth).run();
}

// Returns 0 for an invalid or truncated sequence. Bytes past the end read as 0, which fails the
// continuation range, but an offset at or past the end itself gives 1.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t offset) {
    auto byte = [&](std::size_t i) { return offset + i < text.size() ? static_cast<unsigned char>(text[offset + i]) : 0; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// Continuation bytes add no column: in "a\né}", offset 4 (the brace) lies one line down at column
// 2. An offset beyond the text gives the position of its end.
TextPosition PositionInText(std::string_view text, std::size_t offset) {
    TextPosition position;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

}  // namespace keelmark
