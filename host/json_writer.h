#pragma once
// Writing JSON text: the host model file and the glTF scene.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace keelmark {

// The length of the UTF-8 sequence (1 to 4 bytes) that starts at `offset`, or
// 0 when the bytes there are not valid UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF included). `offset` must lie inside `text`.
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t offset) {
    auto byte = [&](std::size_t i) {
        return offset + i < text.size() ? static_cast<unsigned char>(text[offset + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// `text` with each byte that does not start or continue a UTF-8 sequence taken
// as Latin-1, which is how the host model file holds it.
inline std::string AsUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i++]);
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Appends JSON text; every float comes out in the shortest form that this
// loader reads back to the same float.
class JsonWriter {
public:
    std::string& text() { return out_; }

    void raw(std::string_view text) { out_ += text; }
    void string(std::string_view text) {
        out_ += '"';
        for (std::size_t i = 0; i < text.size();) i = character(text, i);
        out_ += '"';
    }
    void number(float value) {
        if (value == 0.0f && std::signbit(value)) {
            out_ += "-0.0";  // a plain -0 would be read as the integer 0
            return;
        }
        char buffer[40];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        // Numbers are read as doubles and then rounded to float; in the rare
        // case where that double rounding misses, the double's digits are exact.
        if (!readsBackAs(buffer, end, value))
            end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value)).ptr;
        out_.append(buffer, end);
    }
    void number(int value) {
        char buffer[16];
        out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    // A one-line array of `count` numbers.
    template <class Number>
    void numbers(const Number* values, std::size_t count) {
        out_ += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out_ += ',';
            number(values[i]);
        }
        out_ += ']';
    }
    // A one-line array of arrays, `each` giving the numbers of an item.
    template <class T, class Each>
    void rows(const std::vector<T>& items, Each each) {
        out_ += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out_ += ',';
            const auto& row = each(items[i]);
            numbers(row.data(), row.size());
        }
        out_ += ']';
    }
    // Starts the next member of an object whose members stand one a line at
    // `indent`; `first` is the object's own flag.
    void member(bool& first, int indent, std::string_view name) {
        out_ += first ? "\n" : ",\n";
        first = false;
        out_.append(static_cast<std::size_t>(indent), ' ');
        string(name);
        out_ += ": ";
    }
    // Writes each of `items` with `write` as an array of objects, one a line at `indent`.
    template <class T, class Write>
    void objects(const std::vector<std::unique_ptr<T>>& items, int indent, Write write) {
        out_ += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            out_ += i ? ",\n" : "\n";
            out_.append(static_cast<std::size_t>(indent), ' ');
            write(*items[i]);
        }
        if (!items.empty()) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(indent - 2), ' ');
        }
        out_ += ']';
    }

private:
    static bool readsBackAs(const char* begin, const char* end, float value) {
        double read = 0;
        std::from_chars(begin, end, read);
        return static_cast<float>(read) == value;
    }

    // Writes the character at `i` and returns where the next one starts. Bytes
    // that are not UTF-8 are taken as Latin-1 so that the file stays JSON.
    std::size_t character(std::string_view text, std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += static_cast<char>(c);
        } else if (c == '\n') {
            out_ += "\\n";
        } else if (c == '\t') {
            out_ += "\\t";
        } else if (c == '\r') {
            out_ += "\\r";
        } else if (c < 0x20 || length == 0) {
            static const char kHex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 15];
        } else {
            out_.append(text.substr(i, length));
            return i + length;
        }
        return i + 1;
    }

    std::string out_;
};

}  // namespace keelmark
