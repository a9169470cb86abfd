/*
 * Runs an extraction to its end the way the installer does: Begin, then Step until a step fails,
 * reports done, or the step budget is spent.
 */
#include "tests/support/extract_all.h"

namespace lzhtest {

int ExtractAll(CLzhExtractor& engine, const std::string& archive,
               const std::string& folder, const char* filter, long maxSteps) {
    if (!engine.Begin(archive.c_str(), folder.c_str(), filter)) return engine.m_error;
    return StepToEnd(engine, nullptr, maxSteps);
}

int StepToEnd(CLzhExtractor& engine, long* steps, long maxSteps) {
    long made = 0;
    int result = -1;  // ExtractErrors are 0 and up
    while (result < 0 && made < maxSteps) {
        bool done = false;
        ++made;
        // A failed Step ends the run with its error even if done was set; the step that ends the
        // run is counted in made.
        if (!engine.Step(&done)) result = engine.m_error;
        else if (done) result = EXTRACT_OK;
    }
    if (steps) *steps = made;
    return result;
}

}  // namespace lzhtest
