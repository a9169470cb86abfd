// engine_run: the extraction engine alone over an archive (an installer
// executable included), timed inside the process. The same source is built
// natively and for 32-bit Windows, so that the engine under Wine can be set
// against the native one without counting Wine's process start.
//
//   engine_run [--steps | --progress | --verified | --check] ARCHIVE DEST_DIR
//
// Prints the milliseconds from Begin to the last call and the bytes the
// members hold; exits with the engine's ExtractError. The engine is driven
// by StepMany, up to a window's chunk a call, as lzhx drives it; --steps
// takes one Step at a time, as dialog 102 does. --progress also asks
// Progress() after every Step and counts the redraws of a bar that is drawn
// on a rise of 10 points or a fall, as dialog 102 once did: the price of
// that question. --verified begins as the installer does, the archive
// checked against its record first (BeginVerified); --check runs that
// check alone and writes nothing. Paths are taken as they are (ASCII in the
// benchmark).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/lzh_extractor.h"

int main(int argc, char** argv) {
    const char* option = argc == 4 ? argv[1] : "";
    const bool steps = strcmp(option, "--steps") == 0;
    const bool progress = strcmp(option, "--progress") == 0;
    const bool verified = strcmp(option, "--verified") == 0;
    const bool check = strcmp(option, "--check") == 0;
    if (argc != 3 && !steps && !progress && !verified && !check) {
        fprintf(stderr,
                "usage: engine_run [--steps | --progress | --verified | --check] ARCHIVE DEST_DIR\n");
        return 64;
    }
    const bool batch = !steps && !progress;
    const char* archive = argv[argc - 2];
    const char* folder = argv[argc - 1];
    static CLzhExtractor engine;
    auto start = std::chrono::steady_clock::now();
    const bool begun = check      ? engine.BeginPayloadCheck(archive)
                       : verified ? engine.BeginVerified(archive, folder, nullptr)
                                  : engine.Begin(archive, folder, nullptr);
    if (!begun) return engine.m_error;
    int64_t bytes = engine.CurrentMember().originalSize;
    int32_t member = engine.CurrentHeaderPos();
    int drawn = 0;
    int draws = 0;
    for (;;) {
        bool done = false;
        const bool ok = batch ? engine.StepMany(&done, CLzhExtractor::kOutputChunk)
                              : engine.Step(&done);
        if (!ok) return engine.m_error;
        if (done) break;
        if (progress) {
            int current = engine.Progress();
            if (current < drawn || current >= drawn + 10) {
                drawn = current;
                ++draws;
            }
        }
        if (engine.CurrentHeaderPos() != member) {
            member = engine.CurrentHeaderPos();
            bytes += engine.CurrentMember().originalSize;
        }
    }
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    printf("%.1f ms %lld bytes", ms.count(), (long long)bytes);
    if (progress) printf(" %d redraws", draws);
    printf("\n");
    return 0;
}
