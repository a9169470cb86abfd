// The flow's state that the dialogs share with the drive search: the texts
// it works in, their buffers' sizes, and the names of the files it writes
// and looks for. Portable, so that the search's native tests and benchmark
// define the globals they use with the same sizes.
#ifndef INSTALLER_FLOW_STATE_H
#define INSTALLER_FLOW_STATE_H

#include "installer/path_text.h"

// Scratch texts: message texts, loaded strings, paths being built. Every
// ShowError and AskYesNo call overwrites both.
const int kScratchTextSize = 1024;

extern char g_text[kScratchTextSize];
extern char g_caption[kScratchTextSize];

// Flow state.
extern char g_modulePath[kPathSize];
extern char g_folder[kPathSize];
extern char g_member[kPathSize];
extern bool g_addStartMenu;
extern bool g_addDesktop;

// The application's executable: the file installed, and the one the drive
// search looks for.
const char kExeName[] = "Quorval.exe";
// The member the read-me branch extracts and opens.
const char kReadMeMember[] = "ReadMe.txt";

#endif
