#include "host/json_fault.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>

namespace keelmark {
namespace {

struct Fault {
    std::size_t offset;  // byte offset of the character where the fault was noticed
    std::string reason;
};

// The reason of a parser exception without its id, the position it spells out
// in bytes, and the echo of the text it last read (which can be as long as a string).
std::string reasonOf(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    if (const std::size_t id = text.find("] "); id != std::string_view::npos) text.remove_prefix(id + 2);
    if (text.starts_with("parse error")) {
        if (const std::size_t at = text.find(": "); at != std::string_view::npos) text.remove_prefix(at + 2);
    }
    return std::string(text.substr(0, text.find("; last read: ")));
}

// Keeps the parser's first refusal and nothing of the values.
class FaultCatcher : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<Fault> fault;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& error) override {
        // `position` counts the characters read, the one at fault included.
        fault = Fault{position > 0 ? position - 1 : 0, reasonOf(error)};
        return false;
    }
};

bool fitsInteger(std::string_view token) {
    const char* end = token.data() + token.size();
    if (token.front() == '-') {
        std::int64_t value;
        return std::from_chars(token.data(), end, value).ec == std::errc();
    }
    std::uint64_t value;
    return std::from_chars(token.data(), end, value).ec == std::errc();
}

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The first of what the parser takes but the limits refuse: a byte order mark,
// nesting deeper than `maxDepth`, an integer beyond 64 bits, and a NUL outside
// strings (the parser takes it for the end of the text). The scan is sound up
// to the parser's own first fault, which is all it is used for.
std::optional<Fault> findBeyondLimits(std::string_view text, std::size_t maxDepth) {
    if (text.starts_with("\xef\xbb\xbf")) return Fault{0, "a byte order mark before the JSON value"};
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) i += text[i] == '\\';
        } else if (c == '\0') {
            return Fault{i, "a NUL character outside a string"};
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return Fault{i, "objects and arrays nested deeper than " + std::to_string(maxDepth) + " levels"};
        } else if (c == ']' || c == '}') {
            depth -= depth > 0;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && isNumberCharacter(text[end])) ++end;
            const std::string_view token = text.substr(i, end - i);
            if (token.find_first_of(".eE") == std::string_view::npos && !fitsInteger(token))
                return Fault{i, "number too large to be held"};
            i = end - 1;
        }
    }
    return std::nullopt;
}

void advancePosition(std::string_view text, std::size_t offset, JsonFault& position) {
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
}

}  // namespace

std::optional<JsonFault> LocateJsonFault(std::string_view text, std::size_t maxDepth) {
    FaultCatcher catcher;
    nlohmann::json::sax_parse(text, &catcher);
    std::optional<Fault> fault = findBeyondLimits(text, maxDepth);
    if (!fault || (catcher.fault && catcher.fault->offset < fault->offset)) fault = std::move(catcher.fault);
    if (!fault) return std::nullopt;
    JsonFault located;
    located.reason = std::move(fault->reason);
    advancePosition(text, fault->offset, located);
    return located;
}

}  // namespace keelmark
