// x, e and t: the members of a walked archive run through the engine, one
// engine run for each stretch of members that follow one another.
#ifndef TOOLS_LZHX_COMMANDS_H
#define TOOLS_LZHX_COMMANDS_H

#include "engine/lzh_extractor.h"
#include "tools/lzhx/job.h"

// The archive opened and walked, and the members MEMBER names chosen.
// False, with the failure said, when there is nothing to work on.
bool OpenJob(Job& job);

// t on an installer: its archive checked first against the record its
// build left of it, as the installer checks it, and a damaged payload
// named on a line of its own. A file without a record has nothing to check.
void TestPayload(CLzhExtractor& engine, Job& job);

// Every member chosen, in order. Each member passed over, each failure and
// each member that would replace another's file is named, and the command
// goes on past it where the members after it can still be read. t ends
// with a count when it tests the whole archive. Returns the command's status.
int RunMembers(CLzhExtractor& engine, Job& job);

#endif
