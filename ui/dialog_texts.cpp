#include "ui/dialog_texts.h"

#include "document/text.h"
#include "model/level_of_detail.h"
#include "model/mesh_library_name.h"

namespace keelmark {

namespace {

constexpr const char* kOverwriteCaption = "File Overwrite";

}  // namespace

std::string CountedText(std::size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

Question IncludeMaterialsQuestion() {
    return {QuestionKind::includeMaterials, "", 0, "Include Materials", "Would you like to include materials?",
            MessageIcon::information};
}

Question ReplaceFileQuestion(const std::string& path) {
    return {QuestionKind::replaceFile, path, 0, kOverwriteCaption, "This will overwrite \n" + path + "\n\nContinue?",
            MessageIcon::none};
}

Question AddLevelQuestion(int level, const std::string& path) {
    return {QuestionKind::addLevel,
            path,
            level,
            kOverwriteCaption,
            "This will add LOD" + std::to_string(level) + " to \n" + path + "\n\nContinue?",
            MessageIcon::none};
}

Notice MismatchedNotice(const std::string& text) { return {kMismatchCaption, text, MessageIcon::information}; }

std::string WrittenFileText(const std::string& path, const FileFigures& figures) {
    std::string text = "wrote " + path + ": ";
    switch (figures.kind) {
    case FileFigures::Kind::model:
        text += CountedText(figures.parts, "part", "parts") + ", " +
                CountedText(figures.triangles, "triangle", "triangles") + ", " +
                CountedText(figures.hardpoints, "hardpoint", "hardpoints") + ", ";
        break;
    case FileFigures::Kind::materials:
        text += CountedText(figures.materials, "material", "materials") + ", " +
                CountedText(figures.textures, "texture", "textures") + ", ";
        break;
    case FileFigures::Kind::bytes: break;
    }
    return text + CountedText(static_cast<std::size_t>(figures.bytes), "byte", "bytes");
}

std::vector<FileType> ModelFileTypes() {
    return {{"Vantaro Compound Model (*.cmp )", "*.cmp"},
            {"Vantaro Single Model (*.3db)", "*.3db"},
            {"All Files (*.*)", "*.*"}};
}

std::string FilterText(const std::vector<FileType>& types) {
    std::string text;
    for (const FileType& type : types) text += type.label + "|" + type.pattern + "|";
    return text + "|";
}

std::string CaptionText(const std::string& exportPath) { return std::string(MeshLibraryPathTail(exportPath)); }

std::string FilenameButtonText(const std::string& exportPath) {
    return std::string(FileNameOf(MeshLibraryPathTail(exportPath)));
}

void ShowModelFigures(DialogSite& site, const ModelLists& lists) {
    site.setStatusText(StatusPane::rootPart, lists.parts.empty() ? std::string() : lists.parts.front().name);
    site.setStatusText(StatusPane::meshes, std::to_string(lists.meshHeaders.size()));
    site.setStatusText(StatusPane::triangles, std::to_string(lists.triangles.size()));
    site.setStatusText(StatusPane::vertices, std::to_string(lists.vertices.size()));
}

}  // namespace keelmark
