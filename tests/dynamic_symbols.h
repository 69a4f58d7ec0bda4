#pragma once
// The dynamic symbols of a built library, read with nm: the ones it defines
// for other modules, or the ones it takes from them.

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace keelmark::testing {

enum class SymbolSide { defined, undefined };

// Demangled names of the symbols on one side of `library`'s dynamic symbol table.
inline std::set<std::string> DynamicSymbols(const std::string& library, SymbolSide side) {
    const std::string command = std::string("nm --dynamic --demangle --just-symbols ") +
                                (side == SymbolSide::defined ? "--defined-only '" : "--undefined-only '") + library +
                                "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::set<std::string> symbols;
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string symbol(line);
        while (!symbol.empty() && (symbol.back() == '\n' || symbol.back() == '\r')) symbol.pop_back();
        symbols.insert(symbol);
    }
    return symbols;
}

}  // namespace keelmark::testing
