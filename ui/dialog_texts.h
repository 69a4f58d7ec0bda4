#pragma once
// The texts the export dialog shows: its questions and notices, the file-type
// list of the save chooser, the caption and button texts that name the export
// path, and the model's figures in the status bar.

#include <string>
#include <vector>

#include "files/file_figures.h"
#include "model/model.h"
#include "ui/dialog_site.h"

namespace keelmark {

Question IncludeMaterialsQuestion();
Question ReplaceFileQuestion(const std::string& path);
Question AddLevelQuestion(int level, const std::string& path);

// "Mismatched": the export file does not belong to the current model (`text`
// as MismatchNotice gives it).
Notice MismatchedNotice(const std::string& text);

// "1 part", "3 parts".
std::string CountedText(std::size_t count, const char* singular, const char* plural);

// "wrote PATH: 3 parts, 120 triangles, 4 hardpoints, 5120 bytes"; a material
// file counts its materials and textures, another file only its bytes.
std::string WrittenFileText(const std::string& path, const FileFigures& figures);

// The model files the save chooser offers, and then all files.
std::vector<FileType> ModelFileTypes();
// The list as one filter text: each label and pattern followed by '|', then a
// closing '|' ("Vantaro Compound Model (*.cmp )|*.cmp|...|*.*||").
std::string FilterText(const std::vector<FileType>& types);

// The window caption: the last three components of the export path (Data\Ships\Hull.cmp).
std::string CaptionText(const std::string& exportPath);
// The Filename button: the file name of the export path (Hull.cmp).
std::string FilenameButtonText(const std::string& exportPath);

// The root part's name and the numbers of meshes, triangles and vertices, each in its pane.
void ShowModelFigures(DialogSite& site, const ModelLists& lists);

}  // namespace keelmark
