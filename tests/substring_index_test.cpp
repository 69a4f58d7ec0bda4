#include "utf/substring_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace keelmark::utf {
namespace {

std::optional<std::uint32_t> ScanForEarliest(const std::vector<std::string>& texts, const std::string& text) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].find(text) != std::string::npos) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

// Every byte value may occur, so that states branch widely: their edges
// outgrow the room kept for them many times over, and states split off
// others while holding many.
TEST(SubstringIndex, AgreesWithAScanOverTextsOfAnyBytes) {
    struct Case {
        const char* what;
        int alphabet;  // the bytes used are the highest ones, 256 - alphabet .. 255
        std::size_t longest;
    };
    const Case cases[] = {
        {"few bytes, long texts", 3, 40},
        {"a few dozen bytes", 40, 12},
        {"every byte value", 256, 6},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubstringIndex index;
        std::vector<std::string> texts;
        const auto randomText = [&](std::size_t length) {
            std::string text(length, '\0');
            for (char& b : text) b = static_cast<char>(256 - c.alphabet + static_cast<int>(random() % c.alphabet));
            return text;
        };
        for (int i = 0; i < 600; ++i) {
            const std::string text = randomText(1 + random() % c.longest);
            ASSERT_EQ(index.earliestContaining(text), ScanForEarliest(texts, text)) << "text " << i;
            if (!texts.empty()) {
                const std::string& earlier = texts[random() % texts.size()];
                const std::size_t from = random() % earlier.size();
                const std::string part = earlier.substr(from, 1 + random() % (earlier.size() - from));
                ASSERT_EQ(index.earliestContaining(part), ScanForEarliest(texts, part)) << "part of text " << i;
            }
            index.add(text);
            texts.push_back(text);
        }
        EXPECT_EQ(index.earliestContaining(""), std::nullopt);
    }
}

}  // namespace
}  // namespace keelmark::utf
