// lzhx's words: every failure, member passed over and warning a command
// meets becomes a line on standard error here and nowhere else. Each line
// names the archive; its status becomes the command's when it is the first
// failure. t's verdict lines on standard output start with kPassed or
// kFailed.
#ifndef TOOLS_LZHX_REPORT_H
#define TOOLS_LZHX_REPORT_H

#include <cstdint>
#include <string>

#include "engine/lzh_extractor.h"
#include "tools/lzhx/job.h"
#include "tools/lzhx/shown.h"

const char kPassed[] = "OK      ";
const char kFailed[] = "FAILED  ";

// An exit status (an ExtractError) in words, null past the last.
const char* StatusText(int status);

// A failure of one member: the members after it can still be run. A read
// or write that fails (a full disk, a bad sector) ends the command.
bool MemberFault(int32_t error);

// A member as the archive stores it: its path with '/' between levels, a
// folder entry ending in '/'. A path too long for the engine keeps only
// its name, after ".../".
Shown StoredShown(const CEntry& e);

void Say(Job& job, int status, const std::string& text);

// The archive could not be opened; `error` is its errno.
void ReportOpenFailure(Job& job, int error);
// DEST_DIR could not be made; `error` is its errno.
void ReportFolderFailure(Job& job, int error);
// MEMBER named none of the members.
void ReportNoMember(Job& job);
// A member not run because it would replace the file of `first`.
void ReportReplaced(Job& job, const CEntry& e, const CEntry& first);
// A member that cannot be run: a header the engine does not read, or data
// that ends past 2 GiB; t marks it FAILED.
void ReportNotRead(Job& job, const CEntry& e);
// The file ends inside the data of `e`, the last member.
void ReportCutShort(Job& job, const CEntry& e);
// How the walk over the headers ended, when that was not the end of the
// archive.
void ReportWalkEnd(Job& job);
// A failure met by a run, for the member concerned; t marks a member's
// own fault FAILED.
void ReportRunFailure(Job& job, CLzhExtractor& engine, int32_t error, const CEntry& e);
// x wrote a member at `path`, made safe by dropping what `dropped` says.
void ReportMadeSafe(Job& job, const CEntry& e, const std::string& path, uint32_t dropped);
// An interrupted run left the temporary file `temp`; `error` is why it
// could not be removed.
void ReportNotRemoved(Job& job, const std::string& temp, int error);
// t on an installer: the payload check failed.
void ReportPayloadFault(Job& job, CLzhExtractor& engine, const CPayloadRecord& record);

// Output that could not be written (a full disk, a closed stream) makes a
// failure of a success: the status the tool exits with.
int Finish(int status);

#endif
