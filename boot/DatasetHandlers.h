// The handlers of the file kinds the database hands on whole: scripts,
// descriptors, archetypes and credits. Each takes the loaded buffer from the
// queue entry and frees it once read; an entry with no buffer is a file the
// database could not read (and named).
#pragma once
#include "data/Database.h"

void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char* extension, void* user);
void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char* extension, void* user);
void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char* extension, void* user);
void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char* extension, void* user);
