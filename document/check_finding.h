#pragma once
// One finding of a check of a file's document.

#include <string>

namespace keelmark {

struct CheckFinding {
    bool fault = true;  // false: a notice, not wrong in itself
    std::string text;
};

}  // namespace keelmark
