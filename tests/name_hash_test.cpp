/*
 * Checks the name hash against a fixed value, equal for both cases of ASCII letters but not beyond
 * ASCII.
 */
#include "document/name_hash.h"

#include <gtest/gtest.h>

namespace keelmark {
namespace {

TEST(NameHash, IgnoresCaseOfAsciiLettersOnly) {
    EXPECT_EQ(NameHash(""), 0u);
    EXPECT_EQ(NameHash("abc"), 0xEBB055C2u);
    EXPECT_EQ(NameHash("ABC"), 0xEBB055C2u);
    EXPECT_NE(NameHash("\xC4"), NameHash("\xE4")) << "bytes outside ASCII are taken as they are";
}

}  // namespace
}  // namespace keelmark
