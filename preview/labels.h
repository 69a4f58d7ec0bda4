#pragma once
// Text for the preview's labels, drawn as lines: a 5 x 7 dot font of the
// letters (lower case drawn as upper case), digits and the marks names use.

#include <array>
#include <string_view>
#include <vector>

#include "preview/overlay.h"

namespace keelmark::preview {

// Appends the lines of `text` with its top left corner at pixel (x, y) of a
// picture of that size, each dot `dot` pixels square, as pairs of ends in
// normalised device coordinates (x and y from -1 to 1, z 0): drawn with lines
// `dot` pixels wide and no transformation. A character the font lacks is a box.
void AddLabel(std::string_view text, float x, float y, float dot, int width, int height,
              const std::array<float, 4>& colour, std::vector<LineVertex>& lines);

}  // namespace keelmark::preview
