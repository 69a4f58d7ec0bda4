#include "cli/tool_options.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace keelmark::cli {

namespace {

// The tool table's entries gathered by option, in the order of their first entries.
std::vector<ToolOption> toolOptionsOf(std::span<const Tool> tools) {
    std::vector<ToolOption> options;
    std::vector<std::string_view> flags;
    for (const Tool& tool : tools) {
        const auto known = std::find(flags.begin(), flags.end(), tool.flag);
        if (known != flags.end()) {
            options[known - flags.begin()].tools.push_back(&tool);
        } else {
            flags.push_back(tool.flag);
            options.push_back({nullptr, {&tool}});
        }
    }
    return options;
}

// Adds the option; several mentions of an option with a value run its tool each time.
void addToolOption(CLI::App& command, ToolOption& tool) {
    const Tool& first = *tool.tools.front();
    if (first.flagValue.empty()) {
        tool.option = command.add_flag(std::string(first.flag))->description(std::string(first.flagHelp));
        return;
    }
    std::vector<std::string> values;
    for (const Tool* entry : tool.tools) values.emplace_back(entry->flagValue);
    std::string typeName;
    for (const std::string& value : values) typeName += (typeName.empty() ? "" : "|") + value;
    tool.option = command.add_option(std::string(first.flag))
                      ->description(std::string(first.flagHelp))
                      ->type_name(typeName)
                      ->check(CLI::IsMember(values))
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The tool of a mention of the option: the one whose value it gives, for an option with a value.
int toolCommand(const ToolOption& tool, std::size_t mention) {
    if (tool.tools.front()->flagValue.empty()) return tool.tools.front()->command;
    const std::string& value = tool.option->results().at(mention);
    for (const Tool* entry : tool.tools) {
        if (entry->flagValue == value) return entry->command;
    }
    return tool.tools.front()->command;  // the option's check lets only the values through
}

}  // namespace

std::vector<ToolOption> AddToolOptions(CLI::App& command) {
    std::vector<ToolOption> options = toolOptionsOf(Tools());
    for (ToolOption& tool : options) addToolOption(command, tool);
    return options;
}

std::vector<int> ToolsInOrder(const CLI::App& command, const std::vector<ToolOption>& options) {
    std::vector<int> tools;
    std::vector<std::size_t> mentions(options.size(), 0);
    for (const CLI::Option* option : command.parse_order()) {
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (option == options[i].option) tools.push_back(toolCommand(options[i], mentions[i]++));
        }
    }
    return tools;
}

}  // namespace keelmark::cli
