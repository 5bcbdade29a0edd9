#include "boot/DatasetHandlers.h"

#include "core/BigEndian.h"
#include "core/LeastForm.h"
#include "core/Mem.h"
#include "entity/ArchetypeMgr.h"
#include "entity/DescMgr.h"
#include "overlay/ScrollCredits.h"
#include "script/ScriptMgr.h"

namespace {

bool IsBinary(const DBFileQEntry* e) { return e->length >= 4 && BE_Read<u32>(e->buffer) == DescMgr::BINARY_MAGIC; }

void Release(const DBFileQEntry* e) {
  if (e->buffer) Mem_Free(e->buffer);
}

}  // namespace

// One that could not be read fails to load as one that does not compile.
void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char*, void*) {
  DScriptMgr::LoadScript(static_cast<const char*>(entry->buffer), int(entry->length), entry->name);
  Release(entry);
}

// The database named a file it could not read; the others go on without it.
void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char*, void*) {
  if (!entry->buffer) return;
  const char* text = static_cast<const char*>(entry->buffer);
  if (IsBinary(entry))
    DescMgr::LoadFile(text, int(entry->length));
  else
    DescMgr::AddXML(text, int(entry->length), entry->group, entry->name);
  Release(entry);
}

void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char*, void*) {
  if (!entry->buffer) return;
  const char* data = static_cast<const char*>(entry->buffer);
  if (IsBinary(entry))
    ArchetypeMgr::LoadFile(data, int(entry->length), entry->name);
  else
    ArchetypeMgr::ParseFile(data, int(entry->length), entry->name);
  Release(entry);
}

void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char*, void*) {
  if (!entry->buffer) return;
  ScrollCredits::LoadCredits(static_cast<const unsigned short*>(entry->buffer), entry->length);
  Release(entry);
}
