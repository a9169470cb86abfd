/*
 * Storage for the state the main flow and modal dialogs hand each other.
 */
#include "installer/installer.h"

HINSTANCE g_instance;
char g_text[kScratchTextSize];
char g_caption[kScratchTextSize];

char g_modulePath[kPathSize];
char g_folder[kPathSize];
char g_member[kPathSize];
bool g_addStartMenu;
bool g_addDesktop;

UINT_PTR g_timerId;

CLzhExtractor g_extractor;
