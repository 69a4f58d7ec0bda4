/*
 * Reads a marker's limits and part name out of free text. One helper cuts out the text after a
 * keyword, and the limits then pass through an integer parser that falls back to a default.
 */
#include "model/marker_comment.h"

#include <climits>

namespace keelmark {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr int kDefaultLimitDegrees = 45;

// Null means the keyword is absent, while an empty view means nothing but blanks follows it on its
// line. Trimming also drops the carriage return of a CRLF line end.
std::optional<std::string_view> keywordValue(std::string_view comment, std::string_view keyword) {
    const std::size_t at = comment.find(keyword);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view value = comment.substr(at + keyword.size());
    value = value.substr(0, value.find('\n'));
    const std::size_t first = value.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string_view();
    return value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
}

// The leading integer of the text, 0 without digits; saturates instead of overflowing.
int leadingInteger(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Growth stops once the value reaches INT_MAX, so the product stays within long long while
        // the remaining digits are still consumed.
        if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    }
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

float limit(std::string_view comment, std::string_view keyword, int defaultDegrees) {
    const std::optional<std::string_view> value = keywordValue(comment, keyword);
    // Text that does not start with a number also counts as 0 and takes the default: "Max 30"
    // gives about 0.524 radians, "Max = 30" gives 45 degrees.
    const int degrees = value ? leadingInteger(*value) : 0;
    return static_cast<float>((degrees != 0 ? degrees : defaultDegrees) * kDegreesToRadians);
}

}  // namespace

MarkerComment ParseMarkerComment(std::string_view comment) {
    MarkerComment parsed;
    parsed.upper = limit(comment, "Max", kDefaultLimitDegrees);
    parsed.lower = limit(comment, "Min", -kDefaultLimitDegrees);
    if (const auto part = keywordValue(comment, "Part")) parsed.part = std::string(*part);
    return parsed;
}

}  // namespace keelmark
