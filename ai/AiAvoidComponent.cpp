/*
 * Two switches driven by messages: one puts a disc obstacle into the AI's spatial grid, the other
 * opens or closes a list of map portals. Message compares the incoming id with the two in the
 * component's data and calls TurnOn or TurnOff, which return early when active_ already holds the
 * wanted state. The obstacle's reader is made in Init and fetches position and radius back through
 * its owner. Init has to come before TurnOn: without a reader, TurnOn sets active_ but registers
 * nothing, and a later TurnOn returns early.
 */
#include "ai/AiAvoidComponent.h"

#include "ai/AiSpatialMgr.h"
#include "ai/map/MapCellMgr.h"

// clang-format off
ComponentStructDescEntry aAiAvoidComponentStructDesc[4] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x3B7C6E5A, COMPTYPE_FLOAT1, 12, 0, nullptr, 0},  // "radius"
};
ComponentStructDescEntry aAiMapCtrlComponentStructDesc[4] = {
    {0x8DDAF3EE, COMPTYPE_WORD, 0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x253B536C, COMPTYPE_WORD, 4,  0, nullptr, 0, false, NameKind::Message},  // "activatemessage"
    {0x78F28166, COMPTYPE_WORD, 8,  0, nullptr, 0, false, NameKind::Message},  // "deactivatemessage"
    {0x45D86CD9, COMPTYPE_LIST, 12, 0, nullptr, 0, false, NameKind::Instance},  // "linklist"
};
// clang-format on

COMPONENT_FACTORY(AiAvoidComponent)
COMPONENT_FACTORY(AiMapCtrlComponent)

// ---- Obstacle ----------------------------------------------------------------------------

const V_t* AiAvoidReader::GetPosition() {
  // Static because the caller receives a pointer, which must stay valid after the return.
  static constexpr V_t kOrigin = {0.0f, 0.0f, 0.0f};
  ComponentContainer* c = owner_->Container();
  return c ? c->GetCompPos() : &kOrigin;
}

float AiAvoidReader::GetRadius() { return owner_->GetParams().radius.get(); }

AiAvoidComponent::~AiAvoidComponent() {
  // Taken out of the grid before the delete, so that the manager is not left pointing at freed
  // memory.
  if (active_) AiSpatialMgr::ReaderRemove(reader_);
  delete reader_;
}

void AiAvoidComponent::Init() {
  // A repeated Init keeps the existing reader, so a pointer already registered stays valid.
  if (!reader_) reader_ = new AiAvoidReader(this);
  if (!reader_) return;
  reader_->SetFlags(SPATIALREADER_AVOIDANCE);
  // A fixed obstacle keeps its cell: the grid need not look at it again.
  if (!container_ || !container_->IsMovable()) reader_->ClrFlags(SPATIALREADER_MOVES);
}

void AiAvoidComponent::TurnOn() {
  if (active_) return;
  active_ = 1;
  // The AI is up for the whole game; a component made without it (a tool,
  // a test) stays out of a grid that does not exist.
  if (reader_ && AiSpatialMgr::spAiSpatialMgr) AiSpatialMgr::ReaderAdd(reader_);
}

void AiAvoidComponent::TurnOff() {
  if (!active_) return;
  active_ = 0;
  if (reader_) AiSpatialMgr::ReaderRemove(reader_);
}

void AiAvoidComponent::Message(int msg) {
  const u32 m = u32(msg);
  // The start id is tested first: if the data gave both messages the same id, only TurnOn would
  // run.
  if (m == mParams.startMessage.get())
    TurnOn();
  else if (m == mParams.stopMessage.get())
    TurnOff();
}

// ---- Map controller ----------------------------------------------------------------------

void AiMapCtrlComponent::SetPortals(bool open) {
  const ComponentListHeader* list = mParams.linkList ? mParams.linkList.get() : nullptr;
  // A null list counts as zero items, so the loop is skipped.
  const u32 n = list ? list->numItems.get() : 0;
  for (u32 i = 0; i < n; ++i) {
    const int id = int(ComponentList_Items(list)[i].get());
    if (open)
      MapCellMgr::ActivatePortal(id);
    else
      MapCellMgr::DeactivatePortal(id);
  }
}

void AiMapCtrlComponent::TurnOn() {
  // As active_ starts at 1, an activate message that comes before any TurnOff ends here and
  // touches no portal.
  if (active_) return;
  active_ = 1;
  SetPortals(true);
}

void AiMapCtrlComponent::TurnOff() {
  if (!active_) return;
  active_ = 0;
  SetPortals(false);
}

void AiMapCtrlComponent::Message(int msg) {
  const u32 m = u32(msg);
  if (m == mParams.activateMessage.get())
    TurnOn();
  else if (m == mParams.deactivateMessage.get())
    TurnOff();
}
