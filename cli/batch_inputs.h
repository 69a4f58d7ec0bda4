#pragma once
// The inputs of a batch: files named on the command line and the files of the
// wanted kinds found in the folders named there, each with the path it keeps
// below the output folder.

#include <string>
#include <vector>

#include "document/status.h"

namespace keelmark::cli {

struct BatchInput {
    std::string path;      // the file, as found
    std::string relative;  // below the folder it was found in; a file named on its own: its file name
};

// Every argument that is a folder is searched through its subfolders (links
// to folders are not followed) for files whose extension, case ignored, is
// one of `extensions` (lower case, without the dot), taken in the order of
// their relative paths; any other argument is taken as it is. A missing
// argument is a file error naming it, and so are folders that hold no such file.
Status FindBatchInputs(const std::vector<std::string>& arguments, const std::vector<std::string>& extensions,
                       std::vector<BatchInput>& inputs);

// The path of each input, in their order.
std::vector<std::string> InputPaths(const std::vector<BatchInput>& inputs);

// Whether the arguments make a batch: more than one, or a folder among them.
bool IsBatch(const std::vector<std::string>& arguments);

// Two inputs whose relative paths differ only in their extension write the
// same output files: a message naming both for the first such pair, else empty.
std::string FindStemCollision(const std::vector<BatchInput>& inputs);

// `relative` without its extension.
std::string WithoutExtension(const std::string& relative);

}  // namespace keelmark::cli
