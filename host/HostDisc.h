// Checks the folders of the options (the disc, the flash, the capture) before
// the console takes them, so that one the run could never use stops the
// program at once.
#pragma once
#include <string>

// True when folder is a readable folder holding a system.cnf (matched without
// regard to case, as the drive matches names); otherwise false, with error
// naming the folder and what is wrong with it.
bool Host_CheckDisc(const std::string& folder, std::string* error);
// Makes the folder where it is missing (with the folders above it). False,
// with error naming it as `what` ("flash folder"), when it is not a folder or
// cannot be made; also when it cannot be written to and `writes` (a flash
// that can only be read still loads its saves, so the flash does not ask).
bool Host_UseFolder(const std::string& folder, const char* what, bool writes, std::string* error);
// The flash folder as Host_UseFolder takes it, and what the flash makes in it
// (its save, tmp and shadow folders): false, with error, when the flash would
// refuse the folder whole.
bool Host_UseFlashFolder(const std::string& folder, std::string* error);
// A run refused after the checks above leaves every file as it was: this
// takes away what they made (folders, the flash's own folders and lock
// file), where nothing was put in since. Host_KeepMade keeps it for the run.
void Host_UndoMade();
void Host_KeepMade();
