/*
 * Sends messages through a container, or straight to its children, in answer to a received
 * message, elapsed time or a one-time pending flag. Message handlers step an index at once or arm
 * a countdown that Update runs down; the random choice waits for Update. The running state passes
 * through fixed-size big-endian records on save and load. List lengths come from data, so an empty
 * or null list is ruled out before an index is wrapped or an entry read.
 */
#include "components/StateComponents.h"

#include "core/DynArray.h"
#include "core/SysRand.h"
#include "entity/ComponentContainerMgr.h"

// clang-format off
ComponentStructDescEntry aStateCtrlComponentStructDesc[2] = {
    {0xC1925A82, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::Message},  // "switchmessage"
    {0x8E11A36B, COMPTYPE_LIST, 4, 0, nullptr, 0, false, NameKind::Component},  // "statelist"
};

ComponentStructDescEntry aTimedStateControlComponentStructDesc[6] = {
    {0x8DDAF3EE, COMPTYPE_WORD,      0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,      4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0xF7BE9018, COMPTYPE_WORD,      8,  0, nullptr, 0, false, NameKind::Message},  // "stopmessage"
    {0x2188B055, COMPTYPE_WORD,      12, 0, nullptr, 0, false, NameKind::NotAName},  // random start
    {0x40DC2002, COMPTYPE_WORD,      16, 0, nullptr, 0, false, NameKind::NotAName},  // send recursively
    {0x31C2774D, COMPTYPE_MULTILIST, 20, 0, nullptr, sizeof(TimedState), false, NameKind::Component},  // "states"
};

ComponentStructDescEntry aTimerComponentStructDesc[4] = {
    {0x8DDAF3EE, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::NotAName},  // "isactive"
    {0x8541406C, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "startmessage"
    {0x865F80C0, COMPTYPE_FLOAT1, 8,  0, nullptr, 0},  // "duration"
    {0xD058515C, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // "sendmessage"
};

ComponentStructDescEntry aRandomCreationComponentStructDesc[2] = {
    {0x541CB7DD, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName},  // create count
    {0x750F694A, COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::Message},  // "createmessage"
};
// clang-format on

COMPONENT_FACTORY(StateCtrlComponent)
COMPONENT_FACTORY(TimedStateControlComponent)
COMPONENT_FACTORY(TimerComponent)
COMPONENT_FACTORY(RandomCreationComponent)

namespace {

// Used by both cyclic components, so a change of its layout alters the saved form of both.
struct IndexRecord {
  be_i32 index;
};
static_assert(sizeof(IndexRecord) == 4);

struct PendingRecord {
  be_u32 pending;
};
static_assert(sizeof(PendingRecord) == 4);

// The cast comes before the remainder, so a negative random value still gives 0 to count - 1.
// count must not be 0, as the remainder would divide by it.
u32 Pick(u32 count) { return u32(SysRand_Next()) % count; }

}  // namespace

// ---- StateCtrlComponent ------------------------------------------------------------

void StateCtrlComponent::Message(int msg) {
  if (u32(msg) != mParams.switchMessage.get()) return;
  const ComponentListHeader* list = mParams.states ? mParams.states.get() : nullptr;
  const u32 count = list ? list->numItems.get() : 0;
  if (count == 0) return;
  // Starting from -1 makes the first message choose entry 0: with 3 entries the index runs -1, 0,
  // 1, 2, 0.
  index_ = s32((u32(index_ + 1)) % count);
  // The index is already stored, so a switch message raised by this send steps on from the new
  // entry.
  if (container_) container_->SendMsg(int(ComponentList_Items(list)[index_].get()), 0);
}

u32 StateCtrlComponent::PersistenceSize() { return sizeof(IndexRecord); }

void* StateCtrlComponent::PersistenceSave(void* p) {
  IndexRecord r;
  r.index = index_;
  return ComponentRecord_Save(p, r);
}

void* StateCtrlComponent::PersistenceLoad(void* p) {
  IndexRecord r;
  p = ComponentRecord_Load(p, &r);
  const ComponentListHeader* list = mParams.states ? mParams.states.get() : nullptr;
  const s64 count = list ? s64(list->numItems.get()) : 0;
  index_ = r.index.get();
  // -1 is valid and means nothing was sent yet. With 3 entries -1 to 2 are kept and 3 resets; with
  // an empty list -1 alone passes.
  if (index_ < -1 || index_ >= count) PersistenceReset();
  return p;
}

// ---- TimedStateControlComponent ------------------------------------------------------

u32 TimedStateControlComponent::Count() const {
  const u8* block = mParams.states ? mParams.states.get() : nullptr;
  return block ? BE_Read<u32>(block) : 0;
}

// i must be below Count(). The entries follow the 4-byte count, so entry 2 starts at byte 4 + 2 *
// 8 = 20.
const TimedState* TimedStateControlComponent::Entry(u32 i) const {
  return reinterpret_cast<const TimedState*>(mParams.states.get() + sizeof(u32) + i * sizeof(TimedState));
}

void TimedStateControlComponent::TurnOn() {
  const u32 count = Count();
  if (count == 0) {
    on_ = 0;
    return;
  }
  on_ = 1;
  // A start message during a running cycle comes here too and begins it afresh. Nothing is sent
  // yet: an entry's message goes out when its duration ends.
  index_ = mParams.randomStart.get() ? s32(Pick(count)) : 0;
  timeLeft_ = Entry(u32(index_))->duration.get();
}

// A message that both starts and stops leaves it off.
void TimedStateControlComponent::Message(int msg) {
  if (u32(msg) == mParams.startMessage.get()) TurnOn();
  if (u32(msg) == mParams.stopMessage.get()) TurnOff();
}

// At most one entry fires per update; an overshoot is dropped.
void TimedStateControlComponent::Update(float dt) {
  Component::Update(dt);
  const u32 count = Count();
  if (!on_ || count == 0) return;
  timeLeft_ -= dt;
  if (timeLeft_ > 0.0f) return;
  // Read before the index moves, since the message belongs to the entry that just ended. With
  // durations of 2 and 3 seconds, entry 0's message is due after 2 seconds and entry 1's 3 seconds
  // later.
  const u32 message = Entry(u32(index_))->message.get();
  index_ = s32((u32(index_) + 1) % count);
  timeLeft_ = Entry(u32(index_))->duration.get();
  // Sent last, so that a start or stop message it causes acts on the advanced cycle and is not
  // overwritten by the lines above.
  if (container_) container_->SendMsg(int(message), mParams.sendRecursively.get() ? 1 : 0);
}

u32 TimedStateControlComponent::PersistenceSize() { return sizeof(TimerRecord) + sizeof(IndexRecord); }

void* TimedStateControlComponent::PersistenceSave(void* p) {
  IndexRecord r;
  r.index = index_;
  return ComponentRecord_Save(TimerComponentOf::PersistenceSave(p), r);
}

void* TimedStateControlComponent::PersistenceLoad(void* p) {
  IndexRecord r;
  p = ComponentRecord_Load(TimerComponentOf::PersistenceLoad(p), &r);
  // As unsigned, a negative index becomes a huge one, so this single comparison rejects both ends
  // of the range.
  if (u32(r.index.get()) < Count()) {
    index_ = r.index.get();
  } else {
    index_ = 0;
    // Also replaces the on state and time just loaded. index_ is cleared first because the reset
    // leaves it alone when isActive is 0.
    PersistenceReset();
  }
  return p;
}

// ---- TimerComponent ------------------------------------------------------------------

void TimerComponent::TurnOn() {
  on_ = 1;
  timeLeft_ = mParams.duration.get();
}

void TimerComponent::Message(int msg) {
  // A start message while the timer runs sets the full duration again.
  if (u32(msg) == mParams.startMessage.get()) TurnOn();
}

void TimerComponent::Update(float dt) {
  Component::Update(dt);
  if (!on_) return;
  timeLeft_ -= dt;
  if (timeLeft_ > 0.0f) return;
  // Switched off before the send, so a start message caused by it can arm the timer again and stay
  // in force.
  on_ = 0;
  if (container_) container_->SendMsg(int(mParams.sendMessage.get()), 0);
}

// ---- RandomCreationComponent -----------------------------------------------------------

namespace {

ComponentContainer* ChildAt(DynArray* children, int at) {
  return *static_cast<ComponentContainer**>(DynArray_Element(children, at));
}

// Deleted, or to be deleted once the current walk is over.
bool Deleted(const ComponentContainer* c) { return c->flags & (CONTAINER_DOOMED | CONTAINER_DELETING); }

}  // namespace

// No child is chosen twice; a count above the number of children sends to
// every child once, in random order. A creation message may delete other
// children: the walk keeps them allocated until the choice is over, and
// they leave the array before the next pick.
void RandomCreationComponent::Update(float dt) {
  Component::Update(dt);
  if (!pending_) return;
  // Cleared before the early returns below, so the choice is not tried again when there is no
  // container or no array.
  pending_ = 0;
  if (!container_) return;
  DynArray* children = DynArray_New(sizeof(ComponentContainer*));
  if (!children) return;
  ContainerWalk walk;
  // The children are copied into an array first, as the messages sent below may change the sibling
  // list.
  for (ComponentContainer* c = container_->firstChild; c; c = c->nextSibling)
    if (!Deleted(c)) DynArray_Add(children, &c);
  for (s32 n = mParams.createCount.get(); n > 0 && DynArray_NumElements(children) > 0; --n) {
    const int at = int(Pick(u32(DynArray_NumElements(children))));
    ComponentContainer* chosen = ChildAt(children, at);
    DynArray_Remove(children, at);
    chosen->SendMsg(int(mParams.createMessage.get()), 1);
    // Runs from the end so that a removal cannot make the loop skip an element it has not checked
    // yet.
    for (int i = DynArray_NumElements(children) - 1; i >= 0; --i)
      if (Deleted(ChildAt(children, i))) DynArray_Remove(children, i);
  }
  DynArray_Delete(children);
}

u32 RandomCreationComponent::PersistenceSize() { return sizeof(PendingRecord); }

void* RandomCreationComponent::PersistenceSave(void* p) {
  PendingRecord r;
  r.pending = u32(pending_);
  return ComponentRecord_Save(p, r);
}

// A container saved before its first update still makes its choice after loading, and one saved
// later does not repeat it.
void* RandomCreationComponent::PersistenceLoad(void* p) {
  PendingRecord r;
  p = ComponentRecord_Load(p, &r);
  pending_ = s32(r.pending.get());
  return p;
}
