// What the built host model library exports, read from its dynamic symbol
// table with nm: the C functions its header declares, the C++ load and save
// functions, and nothing else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "dynamic_symbols.h"
#include "scratch_folder.h"

namespace keelmark {
namespace {

using ::testing::IsSupersetOf;

// The names of the functions the C header declares.
std::set<std::string> DeclaredCFunctions(const std::string& header) {
    const std::string text = testing::ReadFile(header);
    const std::regex declaration(R"(\b(ms(Model|Mesh|Vertex|Triangle|Material)_\w+)\s*\()");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(HostLibrary, ExportsTheCFunctionsAndTheLoadAndSaveFunctionsOnly) {
    const std::set<std::string> exported = testing::DynamicSymbols(KEELMARK_HOST_LIBRARY, testing::SymbolSide::defined);
    const std::set<std::string> declared = DeclaredCFunctions(KEELMARK_HOST_HEADER);
    ASSERT_GE(declared.size(), 30u);

    std::set<std::string> cFunctions, cppNames, others;
    for (const std::string& symbol : exported) {
        if (declared.count(symbol))
            cFunctions.insert(symbol);
        else if (symbol.starts_with("keelmark::host_api::"))
            cppNames.insert(symbol.substr(0, symbol.find('(')));
        else
            others.insert(symbol);
    }
    EXPECT_EQ(cFunctions, declared);
    EXPECT_THAT(cppNames, IsSupersetOf({"keelmark::host_api::LoadHostModel", "keelmark::host_api::ParseHostModel",
                                        "keelmark::host_api::SaveHostModel", "keelmark::host_api::SaveGltf",
                                        "keelmark::host_api::FormatHostModel", "keelmark::host_api::LoadModelFile"}));
    EXPECT_THAT(others, ::testing::IsEmpty());
}

}  // namespace
}  // namespace keelmark
