#include "host/model_start.h"

#include <algorithm>

namespace keelmark {
namespace {

constexpr std::size_t kStartLength = 4096;  // enough for the white space any writer puts before the object

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Status CheckModelFileStart(FileReader& file, const std::string& path, const char* kind, std::string_view magic) {
    if (file.size() > kMaxModelFileSize)
        return Status::BadFile(
            path, "it is " + std::to_string(file.size()) + " bytes long, more than the 1 GiB a model file may have");
    std::string start(std::min(file.size(), kStartLength), '\0');
    if (Status status = file.readAt(0, start.data(), start.size()); !status.ok()) return status;
    if (!magic.empty() && std::string_view(start).starts_with(magic)) return Status::Ok();
    const auto first = std::find_if_not(start.begin(), start.end(), isJsonSpace);
    if (first == start.end() || *first == '{') return Status::Ok();
    std::string expected = "'{'";
    if (!magic.empty()) expected = "'{' or \"" + std::string(magic) + "\"";
    return Status::BadFile(path, std::string("not a ") + kind + " file: it does not begin with " + expected);
}

}  // namespace keelmark
