// The fixture of tests that run over an archive file: a fresh scratch
// folder, removed after the test, holding the archive (setup.exe) and,
// once a run makes it, the output folder (out).
#ifndef TESTS_SUPPORT_ARCHIVE_FOLDER_H
#define TESTS_SUPPORT_ARCHIVE_FOLDER_H

#include <string>

#include <gtest/gtest.h>

#include "tests/support/lzh_builder.h"

namespace lzhtest {

class ArchiveFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Makes `bytes` the archive's contents.
    void Write(const Bytes& bytes) const { WriteWholeFile(archive, bytes); }
    // The path of `name` in the output folder.
    std::string Out(const std::string& name) const { return out + "/" + name; }

    std::string dir, archive, out;

private:
    const TempDir m_scratch;  // dir, removed after the test
};

}  // namespace lzhtest

#endif
