#include "tests/support/archive_folder.h"

namespace lzhtest {

void ArchiveFolderTest::SetUp() {
    dir = MakeTempDir();
    archive = dir + "/setup.exe";
    out = dir + "/out";
}

}  // namespace lzhtest
