// Whole runs over small archives built from bytes, at each header level.
#include <gtest/gtest.h>

#include "engine/lzh_extractor.h"
#include "tests/support/extract_all.h"
#include "tests/support/lzh_builder.h"

using namespace lzhtest;

namespace {

// Parameterized on the header level that Archive is given.
class LevelTest : public ::testing::TestWithParam<int> {};

TEST_P(LevelTest, StoredMembersExtractWithTheirBytes) {
    const TempDir scratch;
    std::string dir = scratch.Path();
    Member a;
    a.name = "one.txt";
    a.data = RandomBytes(40000, 1);
    Member b;
    b.name = "two.bin";
    b.data = Bytes{1, 2, 3};
    // Stands for program bytes ahead of the archive; each '-' becomes 0 so no scan position inside
    // the prefix passes.
    Bytes prefix = RandomBytes(3000, 2);
    for (auto& x : prefix) if (x == '-') x = 0;
    Bytes file = prefix;
    // The archive starts right after the 3000-byte prefix, so the engine has to find it there
    // rather than at offset 0.
    Bytes arc = Archive({a, b}, GetParam());
    file.insert(file.end(), arc.begin(), arc.end());
    WriteWholeFile(dir + "/setup.exe", file);

    CLzhExtractor engine;
    ASSERT_EQ(ExtractAll(engine, dir + "/setup.exe", dir + "/out"), EXTRACT_OK);
        EXPECT_EQ(ReadWholeFile(dir + "/out/one.txt"), a.data);
    EXPECT_EQ(ReadWholeFile(dir + "/out/two.bin"), b.data);
}

// Runs the test once at each header level: 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Levels, LevelTest, ::testing::Values(0, 1, 2));

}  // namespace
