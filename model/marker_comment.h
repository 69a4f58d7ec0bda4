#pragma once
// The keywords of a marker mesh's comment: "Min" and "Max", turning limits in
// whole degrees, and "Part", the name of the part the hardpoint belongs to.

#include <optional>
#include <string>
#include <string_view>

namespace keelmark {

// Degrees to radians as the game's models have always been made (180 -> 22/7). The
// product is formed in double precision and only then stored as a float: the factor
// itself has no exact float, and rounding it first shifts many limits (135 degrees).
constexpr double kDegreesToRadians = 0.01746031708187527;

struct MarkerComment {
    float upper = 0.0f;  // radians; 45 degrees when "Max" is missing or 0
    float lower = 0.0f;  // radians; -45 degrees when "Min" is missing or 0
    std::optional<std::string> part;
};

// Each keyword counts at its first occurrence anywhere (case-sensitive); its
// value is the rest of that line, trimmed of blanks, tabs and line ends.
MarkerComment ParseMarkerComment(std::string_view comment);

}  // namespace keelmark
