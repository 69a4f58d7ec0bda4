// keelmark extract FILE -o OUT: rebuilds a host model from a model file and
// its materials, writing the textures beside OUT.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/material_source.h"
#include "cli/terminal_site.h"
#include "cli/usage.h"
#include "document/file_reader.h"
#include "document/replacing_file.h"
#include "document/text.h"
#include "document/worker_threads.h"
#include "host/gltf_file.h"
#include "host/model_file.h"
#include "materials/material_reader.h"
#include "model/model_reader.h"
#include "ui/dialog_texts.h"
#include "utf/utf_reader.h"

namespace keelmark::cli {

namespace {

namespace fs = std::filesystem;

struct ExtractArguments {
    std::string file;
    std::string mat;
    std::string output;
    int level = 0;
    bool yes = false;
    bool no = false;
    bool quiet = false;
};

// Whether something lies at `path`; a path that cannot be looked at (a loop
// of links, a name too long) gives the status naming it.
Status existsAt(const std::string& path, bool& exists) {
    std::error_code error;
    exists = fs::exists(path, error);
    return error ? Status::FileError(path, error.message()) : Status::Ok();
}

enum class OutputForm { json, gltf };

// Whatever is not "json" counts as glTF, which holds only because runExtract has already refused
// extensions other than json, gltf and glb.
OutputForm formOf(const std::string& extension) { return extension == "json" ? OutputForm::json : OutputForm::gltf; }

struct TextureTarget {
    std::string storedName;
    std::string path;
    DataBlock bytes;
};

std::string_view bytesOf(const TextureTarget& texture) {
    return {reinterpret_cast<const char*>(texture.bytes.data()), texture.bytes.size()};
}

// Writes each texture file unless it exists and the answer is No; an existing
// file with the same bytes is left as it is without asking. The files are
// written side by side between questions: a question waits until every file
// before it is written and reported, so that what the run prints, and leaves
// behind when a file fails, is what writing them one by one would give.
class TextureWriter {
public:
    explicit TextureWriter(TerminalSite& site) : site_(site) {}

    Status add(const TextureTarget& texture) {
        bool exists = false;
        if (Status status = existsAt(texture.path, exists); !status.ok()) {
            Status written = flush();
            return written.ok() ? status : written;
        }
        if (exists) {
            std::string old;
            if (ReadWholeFile(texture.path, old).ok() && old == bytesOf(texture)) return Status::Ok();
            if (Status status = flush(); !status.ok()) return status;
            if (!site_.ask(ReplaceFileQuestion(texture.path))) return Status::Ok();
        }
        waiting_.push_back(&texture);
        return Status::Ok();
    }

    // Writes the files waiting and reports each in order, up to the first that fails.
    Status flush() {
        std::vector<Status> results(waiting_.size());
        std::atomic<std::size_t> next{0};
        RunOnUsableCpus(waiting_.size(), [&] {
            for (std::size_t i = next++; i < waiting_.size(); i = next++) {
                try {
                    results[i] = ReplaceFile(waiting_[i]->path, bytesOf(*waiting_[i]));
                } catch (const std::bad_alloc&) {
                    // On a helper thread, where an exception must not escape.
                    results[i] = Status::FileError(waiting_[i]->path, "there is not enough memory to write it");
                }
            }
        });
        std::vector<const TextureTarget*> waiting;
        waiting.swap(waiting_);
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (!results[i].ok()) {
                removeAfter(waiting, results, i);
                return results[i];
            }
            site_.console().written(waiting[i]->path, FileFigures());
        }
        return Status::Ok();
    }

private:
    // The files written after the one that failed, which one by one would not
    // have been. None of them was there before: a file that was comes first
    // in its group, after the question.
    static void removeAfter(const std::vector<const TextureTarget*>& waiting, const std::vector<Status>& results,
                            std::size_t failed) {
        for (std::size_t i = failed + 1; i < waiting.size(); ++i) {
            std::error_code ignored;
            if (results[i].ok()) fs::remove(waiting[i]->path, ignored);
        }
    }

    TerminalSite& site_;
    std::vector<const TextureTarget*> waiting_;
};

struct MadeTexture {
    Status status;
    TextureFile file;
};

// The file of each texture in `used`, in its order, made on as many threads as
// this process may use CPUs (one each, up to the number of textures): most of
// an extract's time is the compression of the PNG files.
std::vector<MadeTexture> makeTextureFiles(const MaterialSource& source, const std::vector<std::string>& used,
                                          OutputForm form) {
    const UtfNode* textures = FindTextureLibrary(*source.tree);
    std::vector<MadeTexture> made(used.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < used.size(); i = next++) {
            try {
                made[i].status = form == OutputForm::json ? TextureFileFor(textures, used[i], source.path, made[i].file)
                                                          : TexturePngFor(textures, used[i], source.path, made[i].file);
            } catch (const std::bad_alloc&) {
                // On a helper thread, where an exception must not escape.
                made[i].file = TextureFile();
                made[i].status = Status::FileError(source.path, "there is not enough memory to write a texture");
            }
        }
    };
    RunOnUsableCpus(used.size(), work);
    return made;
}

// The texture files of the run, named and made before any is written.
std::vector<TextureTarget> prepareTextures(const MaterialSource& source, const std::vector<std::string>& used,
                                           const fs::path& folder, OutputForm form, TerminalSite& site) {
    std::vector<MadeTexture> files = makeTextureFiles(source, used, form);
    std::vector<TextureTarget> targets;
    TextureFileNames names;
    for (std::size_t i = 0; i < used.size(); ++i) {
        const std::string& name = used[i];
        TextureFile& file = files[i].file;
        const Status& made = files[i].status;
        if (!made.ok()) {
            site.notify({"Texture", made.message() + "; the materials naming it get no texture"});
            continue;
        }
        const std::string fileName = names.take(name, file.extension);
        if (file.alphaDropped) {
            site.notify({"Texture", fileName + " keeps the alpha channel of the texture \"" + name +
                                        "\", which an export of it drops: PNG images are stored as 24-bit TGA"});
        }
        targets.push_back({name, (folder / fileName).string(), std::move(file.bytes)});
    }
    return targets;
}

// Every file the run writes can be, before the first is written, so that a
// refused one leaves nothing behind.
Status checkTargets(const std::vector<TextureTarget>& textures) {
    for (const TextureTarget& texture : textures) {
        if (Status status = CheckReplaceable(texture.path); !status.ok()) return status;
    }
    return Status::Ok();
}

Status writeTextures(const std::vector<TextureTarget>& textures, TerminalSite& site, msModel* host) {
    std::map<std::string, std::string> written;  // stored name -> file
    TextureWriter writer(site);
    for (const TextureTarget& texture : textures) {
        if (Status status = writer.add(texture); !status.ok()) return status;
        written[texture.storedName] = texture.path;
    }
    if (Status status = writer.flush(); !status.ok()) return status;
    for (int i = 0; i < msModel_GetMaterialCount(host); ++i) {
        msMaterial* material = msModel_GetMaterialAt(host, i);
        char name[4096];
        using Get = void (*)(msMaterial*, char*, int);
        using Set = void (*)(msMaterial*, const char*);
        for (auto [get, set] : {std::pair<Get, Set>{msMaterial_GetDiffuseTexture, msMaterial_SetDiffuseTexture},
                                std::pair<Get, Set>{msMaterial_GetAlphaTexture, msMaterial_SetAlphaTexture}}) {
            get(material, name, sizeof name);
            auto found = written.find(name);
            set(material, found == written.end() ? "" : found->second.c_str());
        }
    }
    return Status::Ok();
}

Status saveModel(TerminalSite& site, msModel* host, const std::string& output, OutputForm form) {
    bool exists = false;
    if (Status status = existsAt(output, exists); !status.ok()) return status;
    if (exists && !site.ask(ReplaceFileQuestion(output))) return Status::Ok();
    Status status = form == OutputForm::json ? SaveHostModel(*host, output) : SaveGltf(*host, output);
    if (status.ok()) site.console().written(output, HostModelFigures(host));
    return status;
}

int runExtract(const ExtractArguments& args) {
    const std::string extension = LowerExtensionOf(args.output);
    if (extension != "json" && extension != "gltf" && extension != "glb") {
        return ReportUsage("extract", args.output + ": the output must end in .json, .gltf or .glb");
    }
    if (args.level < 0) {
        return ReportUsage("extract", "--level must not be negative");
    }
    // The output's folder holds the textures too: checked before anything is read or asked.
    if (Status status = CheckReplaceable(args.output); !status.ok()) return ReportFailure(status);
    NodeTree model;
    if (Status status = LoadUtfFile(args.file, model); !status.ok()) return ReportFailure(status);
    MaterialSource materials;
    if (Status status = FindMaterials(args.file, args.mat, model, materials); !status.ok())
        return ReportFailure(status);

    TerminalSite site(AnswerFrom(args.yes, args.no), args.file, Console(args.quiet));
    HostModelPtr host(msModel_Create());
    std::vector<std::string> used;
    if (materials.tree) used = ReadMaterials(FindMaterialLibrary(*materials.tree), host.get());
    // The model is read whole before any file is written, so a refused model leaves nothing behind.
    ExtractReport report;
    if (Status status = ExtractModel(model, args.file, args.level, host.get(), report); !status.ok()) {
        return ReportFailure(status);
    }
    std::error_code error;
    const fs::path folder = fs::absolute(args.output, error).parent_path();
    if (error) return ReportFailure(Status::FileError(args.output, error.message()));
    std::vector<TextureTarget> textures;
    if (materials.tree) textures = prepareTextures(materials, used, folder, formOf(extension), site);
    if (Status status = checkTargets(textures); !status.ok()) return ReportFailure(status);
    if (Status status = writeTextures(textures, site, host.get()); !status.ok()) return ReportFailure(status);
    if (!materials.tree && msModel_GetMaterialCount(host.get()) > 0) {
        site.notify({"Materials", "the model file has no material library and no .mat file was found"});
    }
    for (const std::string& notice : report.notices) site.notify({"Notice", notice});
    if (Status status = saveModel(site, host.get(), args.output, formOf(extension)); !status.ok())
        return ReportFailure(status);
    return kExitDone;
}

}  // namespace

void AddExtractCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<ExtractArguments>();
    CLI::App* command = app.add_subcommand("extract", "Rebuild a host model from a model file and its materials");
    command->add_option("FILE", args->file, "the model file (.cmp or .3db)")->required();
    command->add_option("--mat", args->mat, "the material file (default: the model file's own, else FILE.mat)");
    command->add_option("--level", args->level, "the level of detail to read (default 0)");
    command->add_option("-o,--output", args->output, "the host model to write (.json), or a glTF scene (.gltf, .glb)")
        ->required();
    CLI::Option* yes = command->add_flag("--yes", args->yes, "replace existing files without asking");
    CLI::Option* no = command->add_flag("--no", args->no, "never replace an existing file");
    yes->excludes(no);
    AddQuietFlag(*command, args->quiet);
    command->callback([args, &exitStatus] { exitStatus = runExtract(*args); });
}

}  // namespace keelmark::cli
