// Checks the disc folder of the options before the console takes it, so that
// a folder the game could never start from stops the program at once.
#pragma once
#include <string>

// True when folder is a readable folder holding a system.cnf (matched without
// regard to case, as the drive matches names); otherwise false, with error
// naming the folder and what is wrong with it.
bool Host_CheckDisc(const std::string& folder, std::string* error);
