/*
 * Describes the four sound descriptor types to the descriptor loader. "soundsettings" and
 * "sfxeventgroups" are plain records, filled from tables of field offsets. "sfxbanks" and "sounds"
 * have parsers of their own, which walk the rows and hand each bank or sound straight to the sound
 * manager, keeping nothing in the descriptor itself. What ties the types together is a CRC: a
 * bank's project is the CRC of its file name, a sound's "prjid" is hashed the same way, and
 * SoundBank looks up its group list under that value.
 */
#include "sound/SoundDesc.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "core/XML.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"
#include "sound/SoundBank.h"
#include "sound/SoundInfo.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

namespace {

using namespace DescEntry;

// The offsets of a ducker's fields count from the start of that ducker, not of the whole
// descriptor; the enclosing "ducker" row supplies the array's offset, its limit of 10 and the
// stride.
const DescriptorEntry kSettingsEntries[] = {
    Group("banks"),
    Group("group", offsetof(SoundSettingsDesc, groups), 10, offsetof(SoundSettingsDesc, groupCount), 4),
    Crc(NameKind::Own, "name", 0),
    Group("ducker", offsetof(SoundSettingsDesc, duckers), 10, offsetof(SoundSettingsDesc, duckerCount),
          sizeof(SoundDuckerDesc)),
    Text(NameKind::Nothing, "source", offsetof(SoundDuckerDesc, source), 64),
    Text(NameKind::Nothing, "dest", offsetof(SoundDuckerDesc, dest), 64),
    Float("factor", offsetof(SoundDuckerDesc, factor), 0.5f, 0, 1, 0.002f),
    Float("attack", offsetof(SoundDuckerDesc, attack), 0.2f, 0, 10, 0.02f),
    Float("release", offsetof(SoundDuckerDesc, release), 1.0f, 0, 10, 0.02f),
};

// The literals mirror SoundEventGroupsDesc: 80 entries of 16 bytes from offset 0, then the count
// at 80 * 16 = 1280. The offsets 0, 4, 8 and 12 lie within one entry. The static_asserts in
// SoundBank.h guard the structs but not these numbers, so a layout change has to be repeated here.
const DescriptorEntry kEventGroupEntries[] = {
    Group("sfxeventgroup", 0, 80, 1280, 16),
    Crc(NameKind::Own, "name", 0),
    Int("index", 4, 0, 0, 1000, 1),
    Bool("static", 8),
    Bool("music", 12),
};

// The parsers compare xml->keyword with these numbers as bare literals, so renumbering a row here
// means changing the parser as well.
const XMLKeyword kBankKeywords[] = {{0, "sfxbanks"}, {1, "sfxbank"}, {2, "/sfxbanks"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kSoundKeywords[] = {{0, "sounds"}, {1, "group"},   {2, "sound"},
                                     {3, "/group"}, {4, "/sounds"}, {XML_KEYWORD_END, nullptr}};

// A root written as one self-contained element has no rows to read: reading
// on would take the next descriptors of the file as its own.
bool HasBody(const XML* xml) { return xml->opens > xml->closes; }

// An element the parser does not know is said and passed over whole.
void SkipUnknown(XML* xml, const char* type, const char* record) {
  DescMgr::SayUnknownElement(xml, type, record);
  // Only an element the row leaves open has a body to pass over; a self-contained one is already
  // complete.
  if (xml->opens > xml->closes) XML_SkipSection(xml);
}

// The attributes each row of the parsers below reads.
const char* const kRootAttributes[] = {"name"};
const char* const kBankAttributes[] = {"file", "folder_wii"};
// The parsers pass the lengths of these arrays as literals (1, 2 and 5), so a name added here also
// needs its count raised at the call.
const char* const kSoundAttributes[] = {"name", "id", "swpgroupid", "subtitle", "prjid"};

void Remember(const char* text) { ReverseCrc32MgrSingleton::Instance()->Add(text); }

// The names the banks' and sounds' rows give, which their own parsers read.
const DescriptorEntry kBankNames[] = {
    Group("sfxbanks"),
    Crc(NameKind::Own, "name", 0),
    Group("sfxbank"),
    Crc(NameKind::File, "file", 0),
    Crc(NameKind::File, "folder_wii", 0),
};
// "id" and "swpgroupid" have no row here because they are numbers, not names.
const DescriptorEntry kSoundNames[] = {
    Group("sounds"),
    Crc(NameKind::Own, "name", 0),
    Group("group"),
    Crc(NameKind::Descriptor, "name", 0),
    Group("sound"),
    Crc(NameKind::Own, "name", 0),
    Crc(NameKind::StringKey, "subtitle", 0),
    Crc(NameKind::Descriptor, "prjid", 0),
};

// The type's id is the CRC of its name, the same value SoundBank::GroupList computes to find
// "sfxeventgroups". A type with a null parser relies on its table; one with a parser is given
// DummyFunc too.
int RegisterType(const char* name, u32 size, DescMgr::ParserFn parser, const DescriptorEntry* entries, int count) {
  return DescMgr::RegisterType(int(Crc32(name).GetValue()), name, parser, nullptr, int(size), entries, count,
                               parser ? DummyFunc : nullptr);
}

// The game holds one event bank: a second entry is read and dropped, and a
// mission that brings its own bank would play none of its sounds unsaid.
void SayBankNotHeld(SoundMgr* mgr, const SoundBank* held, const char* file, u32 line) {
  const Crc32 project(file);
  // Comes before the once-per-project check below, so the manager is told of the project even when
  // the message is held back.
  if (held->GetProject() != project) mgr->KeepUnheldBank(project);
  if (!NamesGiven_FirstSaid("SoundMgr: an \"sfxbanks\" entry not held", project.GetValue())) return;
  const char* from = DescMgr::ReadingFile();
  char place[256];
  if (from)
    std::snprintf(place, sizeof place, " (\"%s\" line %u)", OS_Escaped(from).c_str(), unsigned(line));
  else
    std::snprintf(place, sizeof place, " (line %u)", unsigned(line));
  if (held->GetProject() == project)
    OSReport(
        "SoundMgr: the \"sfxbanks\" entry \"%s\"%s is not held: the game holds one event bank, and \"%s\" is it "
        "already\n",
        OS_Escaped(file).c_str(), place, held->mPath);
  else
    OSReport(
        "SoundMgr: the \"sfxbanks\" entry \"%s\"%s is not held: the game holds one event bank, \"%s\", and "
        "reads no second; the sounds of project \"%s\" play nothing. A mission's events go in that bank, in an "
        "event group of their own that its \"sfxeventgroups\" lists\n",
        OS_Escaped(file).c_str(), place, held->mPath, OS_Escaped(file).c_str());
}

}  // namespace

void DummyFunc(void*) {}

int SfxBankDesc_ParseXML(XML* xml, void*) {
  char root[XML_VALUE_SIZE] = {};
  XML_Tag1z(xml, "name", root, true);
  DescMgr::SayUnknownAttributes(xml, kRootAttributes, 1, root);
  bool more = HasBody(xml);
  while (more && !xml->atEnd) {
    XML_GetRow(xml, kBankKeywords);
    // Stopping at the closing tag keeps the loop out of whatever descriptor follows in the same
    // file.
    if (xml->keyword == 2) break;
    if (xml->keyword != 1) {
      SkipUnknown(xml, "sfxbanks", root);
      continue;
    }
    DescMgr::SayUnknownAttributes(xml, kBankAttributes, 2, root);
    char file[XML_VALUE_SIZE] = {}, folder[XML_VALUE_SIZE] = {};
    XML_Tag1z(xml, "file", file, true);
    XML_Tag1z(xml, "folder_wii", folder, true);
    Remember(file);
    DescMgr::KeepGivenName(xml, "file");
    SoundMgr* mgr = Sounds::Instance();
    // Asked before AddBank, since afterwards the first entry could find its own bank held and be
    // reported as refused.
    if (const SoundBank* held = mgr->HeldEventBank()) SayBankNotHeld(mgr, held, file, xml->rowLine);
    // The 1 marks an event bank, whose path is built as folder/file.fev: folder "a" and file "b"
    // give "a/b.fev".
    mgr->AddBank(file, folder, 1, Crc32(file));
  }
  return int(Crc32(root).GetValue());
}

int SoundDesc_ParseXML(XML* xml, void*) {
  char root[XML_VALUE_SIZE] = {};
  XML_Tag1z(xml, "name", root, true);
  DescMgr::SayUnknownAttributes(xml, kRootAttributes, 1, root);
  const Crc32 dialog("dialog");
  Crc32 group;
  // The group's hash and text carry over from row to row: each "sound" takes those of the latest
  // "group" row before it.
  char groupName[XML_VALUE_SIZE] = {};
  bool more = HasBody(xml);
  while (more && !xml->atEnd) {
    XML_GetRow(xml, kSoundKeywords);
    if (xml->keyword == 4) break;
    if (xml->keyword == 1) {
      DescMgr::SayUnknownAttributes(xml, kRootAttributes, 1, root);
      XML_Tag1z(xml, "name", groupName, true);
      group = Crc32(groupName);
      continue;
    }
    if (xml->keyword == 3) continue;
    if (xml->keyword != 2) {
      SkipUnknown(xml, "sounds", root);
      continue;
    }
    DescMgr::SayUnknownAttributes(xml, kSoundAttributes, 5, root);
    char name[XML_VALUE_SIZE] = {}, subtitle[XML_VALUE_SIZE] = {}, project[XML_VALUE_SIZE] = {};
    int id = 0, swapGroup = 0;
    XML_Tag1z(xml, "name", name, true);
    XML_Tag1i(xml, "id", &id);
    XML_Tag1i(xml, "swpgroupid", &swapGroup);
    XML_Tag1z(xml, "subtitle", subtitle, true);
    XML_Tag1z(xml, "prjid", project, true);
    // Filled in before the source is recorded below, so SetSource gets the default name as well,
    // even for a dialogue line.
    if (!project[0]) std::strcpy(project, "kvo_fmod");
    SoundMgr* mgr = Sounds::Instance();
    // Dialogue lines are sub-sounds of the voice-over stream, not events of a project, so the
    // row's "swpgroupid" and "prjid" are not passed on. With swpgroupid 3, a sound in "dialog" is
    // added with -1, one in another group with 3.
    if (group == dialog)
      mgr->AddSoundInfo(Crc32(name), id, -1, group, Crc32(subtitle), Crc32());
    else
      mgr->AddSoundInfo(Crc32(name), id, swapGroup, group, Crc32(subtitle), Crc32(project));
    // A second record of the name is not stored: the first keeps its place.
    SoundInfo* info = mgr->GetSoundInfo(Crc32(name));
    // A line of zero marks a record whose source is not set yet; a repeated name finds the first
    // record's line and leaves it alone.
    if (info && !info->mLine) {
      // Puts the manager's heap in force for what KeepFile and SetSource allocate. An exit added
      // before the reset would leave that heap current for the rows that follow.
      if (mgr->mpHeap) Mem_SetHeap(mgr->mpHeap);
      info->SetSource(name, groupName, project, mgr->KeepFile(DescMgr::ReadingFile()), xml->rowLine);
      if (mgr->mpHeap) Mem_SetHeap(nullptr);
    }
    Remember(name);
  }
  return int(Crc32(root).GetValue());
}

void SoundDesc_Register() {
  RegisterType("soundsettings", sizeof(SoundSettingsDesc), nullptr, kSettingsEntries,
               int(sizeof kSettingsEntries / sizeof kSettingsEntries[0]));
  // Size 1 is a token: both parsers ignore the record pointer they are given.
  RegisterType("sfxbanks", 1, SfxBankDesc_ParseXML, nullptr, 0);
  RegisterType("sounds", 1, SoundDesc_ParseXML, nullptr, 0);
  DescMgr::DeclareNames(int(Crc32("sfxbanks").GetValue()), kBankNames, int(sizeof kBankNames / sizeof kBankNames[0]));
  DescMgr::DeclareNames(int(Crc32("sounds").GetValue()), kSoundNames, int(sizeof kSoundNames / sizeof kSoundNames[0]));
  // 1284 is the 1280 bytes of entries plus the 4-byte count; SoundBank casts the record found to
  // SoundEventGroupsDesc, so the two sizes must agree.
  RegisterType("sfxeventgroups", 1284, nullptr, kEventGroupEntries,
               int(sizeof kEventGroupEntries / sizeof kEventGroupEntries[0]));
}

}  // namespace Ostvale::Sound
