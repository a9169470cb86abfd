// Standard input, output and error as a command-line tool must find them.
//
// A tool started with one of them closed (`lzhx x a.lzh out >&-`) would
// give that number to the next file it opens, and its messages would be
// written into that file: an archive being written, a member under way.
// Each closed one is taken, before anything else is opened, by /dev/null
// opened the other way round (for reading where the stream writes): the
// number is no longer free, and the stream still fails as a closed one
// does (EBADF), so that output lost is reported as before.
#ifndef TOOLS_LZHX_STANDARD_STREAMS_H
#define TOOLS_LZHX_STANDARD_STREAMS_H

// False when a closed one could not be taken (no /dev/null).
bool HoldStandardStreams();

#endif
