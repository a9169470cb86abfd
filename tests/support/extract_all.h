// Drives a whole extraction the way the installer does: Begin, then Step
// until failure or completion.
#ifndef TESTS_SUPPORT_EXTRACT_ALL_H
#define TESTS_SUPPORT_EXTRACT_ALL_H

#include <string>

#include "engine/lzh_extractor.h"

namespace lzhtest {

const long kManySteps = 100000000;

// The run's ExtractError; -1 when it did not end within maxSteps steps.
int ExtractAll(CLzhExtractor& engine, const std::string& archive,
               const std::string& folder, const char* filter = nullptr,
               long maxSteps = kManySteps);

// Steps a run already begun (Begin or BeginTest) the same way; *steps, when
// asked for, counts the Step calls made, the last one included.
int StepToEnd(CLzhExtractor& engine, long* steps = nullptr, long maxSteps = kManySteps);

}  // namespace lzhtest

#endif
