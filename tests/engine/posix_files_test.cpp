// The POSIX stand-in under the engine refuses what Windows refuses, on its
// own: the engine's look at the destination refuses these first, and
// would hide a stand-in that let them through.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/platform.h"
#include "tests/support/lzh_builder.h"

using namespace lzhtest;

namespace {

// MoveFileExA with MOVEFILE_REPLACE_EXISTING, as the engine puts a finished
// member in place: a read-only file and a file open elsewhere (even one
// that shares reading and writing) stay as they were, with the reason; a
// plain file is replaced. (A folder rename refuses by itself.)
TEST(PosixFiles, ReplaceRefusesWhatWindowsRefuses) {
    const TempDir temp;
    enum Target { PLAIN, READ_ONLY, OPEN_AS_LOG };
    const struct {
        const char* what;
        Target target;
        int reason;  // 0: replaced
    } cases[] = {
        {"a plain file", PLAIN, 0},
        {"a read-only file", READ_ONLY, EACCES},
        {"a file open for reading and writing, shared", OPEN_AS_LOG, EBUSY},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = temp.Path() + "/new" + std::to_string(run);
        const std::string to = temp.Path() + "/old" + std::to_string(run++);
        WriteWholeFile(from, {1, 2, 3});
        WriteWholeFile(to, {9});
        if (c.target == READ_ONLY) {
            ASSERT_EQ(chmod(to.c_str(), 0444), 0);
        }
        HANDLE log = INVALID_HANDLE_VALUE;
        if (c.target == OPEN_AS_LOG) {
            log = CreateFileA(to.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(log, INVALID_HANDLE_VALUE);
        }
        const BOOL moved = MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
        const uint32_t reason = LastSystemError();
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);

        if (c.reason == 0) {
            EXPECT_TRUE(moved);
            EXPECT_FALSE(FileExists(from));
            EXPECT_EQ(ReadWholeFile(to), (Bytes{1, 2, 3}));
            continue;
        }
        EXPECT_FALSE(moved);
        EXPECT_EQ(reason, (uint32_t)c.reason);
        EXPECT_EQ(ReadWholeFile(from), (Bytes{1, 2, 3}));
        EXPECT_EQ(ReadWholeFile(to), Bytes{9});
    }
}

}  // namespace
