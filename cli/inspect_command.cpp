/*
 * Adds the inspect subcommand to the command line and carries it out. Parsing fills the arguments,
 * then the callback loads the file into a tree, prints it as text or JSON, and leaves the exit
 * status in the caller's variable.
 */
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/inspect_tree.h"
#include "utf/utf_reader.h"

namespace keelmark::cli {

namespace {

struct InspectArguments {
    std::string file;
    bool json = false;
    bool tips = false;
};

int runInspect(const InspectArguments& arguments) {
    NodeTree tree;
    const Status status = LoadUtfFile(arguments.file, tree);
    if (!status.ok()) return ReportFailure(status);
    // Cleared so that an error left over from loading is not named as the cause of a failed write.
    errno = 0;
    if (arguments.json) {
        PrintTreeJson(tree, std::cout, arguments.tips);
    } else {
        PrintTree(tree, std::cout, arguments.tips);
    }
    // A full disk may show only once the buffered text is written, so the stream is tested after
    // this.
    std::cout.flush();
    if (std::cout) return kExitDone;
    std::cerr << "keelmark: standard output: " << (errno ? std::strerror(errno) : "it cannot be written") << '\n';
    return kExitFailure;
}

}  // namespace

void AddInspectCommand(CLI::App& app, int& exitStatus) {
    // Shared with the callback, because parsing writes into it after this function has returned.
    auto arguments = std::make_shared<InspectArguments>();
    CLI::App* inspect = app.add_subcommand("inspect", "Print the node tree of a container file");
    inspect->add_option("FILE", arguments->file, "a .cmp, .3db or .mat file")->required();
    inspect->add_flag("--json", arguments->json, "print one JSON document instead");
    inspect->add_flag("--tips", arguments->tips, "print each node's info tip under it");
    inspect->callback([arguments, &exitStatus] { exitStatus = runInspect(*arguments); });
}

}  // namespace keelmark::cli
