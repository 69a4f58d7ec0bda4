#include "cli/usage.h"

#include <iostream>
#include <regex>

#include "cli/commands.h"

namespace keelmark::cli {

namespace {

// The parser's wordings and what the command line says instead; $1, $2 are
// the parts the pattern takes.
struct Rewording {
    const char* pattern;
    const char* replacement;
};

constexpr Rewording kRewordings[] = {
    {R"(^(\S+): \d+ required [^:]*:\{(.*)\} missing$)", "$1 needs a value: one of $2"},
    {R"(^(\S+): \d+ required .* missing$)", "$1 needs a value"},
    {R"(^(\S+): (.*) not in \{(.*)\}$)", "$1: '$2' is not one of $3"},
    {R"(^Could not convert: (\S+) = (.*)$)", "$1: '$2' is not a value it takes"},
    {R"(^(\S+) excludes (\S+)$)", "$1 and $2 cannot be given together"},
    {R"(^(.+) is required$)", "$1 is required"},
};

std::string commandList(const CLI::App& app) {
    std::string list;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return list;
}

// The first word that is not an option: the command the user meant.
std::string firstWord(const CLI::App& app) {
    for (const std::string& word : app.remaining(true)) {
        if (!word.empty() && word[0] != '-') return word;
    }
    return "";
}

}  // namespace

int ReportUsage(const std::string& command, const std::string& what) {
    const std::string help = command.empty() ? "keelmark --help" : "keelmark " + command + " --help";
    std::cerr << "keelmark: " << (command.empty() ? "" : command + ": ") << what << ". Try '" << help << "'.\n";
    return kExitUsage;
}

std::string ParseErrorText(const std::string& message, const std::vector<std::string>& unexpected) {
    if (message.find("not expected:") != std::string::npos && !unexpected.empty()) {
        std::string words;
        for (const std::string& word : unexpected) words += (words.empty() ? "" : " ") + word;
        return (unexpected.size() > 1 ? "unexpected arguments: " : "unexpected argument: ") + words;
    }
    for (const Rewording& rewording : kRewordings) {
        const std::regex pattern(rewording.pattern);
        if (!std::regex_match(message, pattern)) continue;
        // The parser lists choices as "a,b,c".
        return std::regex_replace(std::regex_replace(message, pattern, rewording.replacement), std::regex(",(\\S)"),
                                  ", $1");
    }
    return message;
}

int ReportParseError(const CLI::App& app, const CLI::ParseError& error) {
    const std::vector<CLI::App*> named = app.get_subcommands();
    if (named.empty()) {
        const std::string word = firstWord(app);
        const std::string what = word.empty() ? "no command given" : "'" + word + "' is not a command";
        return ReportUsage("", what + "; the commands are " + commandList(app));
    }
    const CLI::App& command = *named.front();
    return ReportUsage(command.get_name(), ParseErrorText(error.what(), command.remaining()));
}

}  // namespace keelmark::cli
