/*
 * Sets the fixture's three paths inside its scratch folder before each test.
 */
#include "tests/support/archive_folder.h"

namespace lzhtest {

void ArchiveFolderTest::SetUp() {
    dir = m_scratch.Path();
    archive = dir + "/setup.exe";
    // Only names the output folder; nothing here creates it.
    out = dir + "/out";
}

}  // namespace lzhtest
