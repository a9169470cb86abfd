// l: the members of a walked archive as a table on standard output.
#ifndef TOOLS_LZHX_LISTING_H
#define TOOLS_LZHX_LISTING_H

#include "tools/lzhx/job.h"

// The members the engine reads, folders shown, as a table; then each
// header it does not read and how the walk ended, on standard error.
// Returns the command's status.
int List(Job& job);

#endif
