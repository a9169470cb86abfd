// An archive's member headers as the engine's walk reads them, for tests
// that look at what an archive holds without running it.
#ifndef TESTS_SUPPORT_HEADER_LIST_H
#define TESTS_SUPPORT_HEADER_LIST_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine/header_walk.h"

namespace lzhtest {

// The first header of the rule in the file at `path`; false for none.
bool FindHeader(const std::string& path, ScanRule rule, CLzhHeader* found);

// Where the scan finds the archive in the file at `path`, -1 for nowhere.
int64_t ArchiveStart(const std::string& path);

// The headers from the scan's first through the last before the end of
// the archive or the first one the walk cannot read. Empty without an
// archive.
std::vector<CLzhHeader> ArchiveHeaders(const std::string& path);

}  // namespace lzhtest

#endif
