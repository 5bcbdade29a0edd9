/*
 * Runs a small state machine over a list of entries and plays them one at a time. SwitchTo picks
 * the first entry and cancels a different animation that is in the way; Update then starts the
 * entry, watches for the body to leave its user animation state, and moves on through Advance,
 * which counts the rounds. mnResult stays running until the rounds are used up or the body refuses
 * an entry.
 */
#include "ai/plan/ActionPlayAnimation.h"

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/plan/ActionUtils.h"
#include "core/Crc32.h"
#include "core/SysRand.h"
#include "script/VMNativeArgs.h"

namespace {
// How fast a user animation blends in.
constexpr float kPlayAnimBlendRate = 5.0f;

const u32 kAnimKey = Ostvale::Crc32("animation").GetValue();
const u32 kAnimInKey = Ostvale::Crc32("animation_in").GetValue();
const u32 kAnimOutKey = Ostvale::Crc32("animation_out").GetValue();
const u32 kAnimLoopsKey = Ostvale::Crc32("animation_loopcount").GetValue();

u32 PlayAnimUserdata(const VM::VMObject* table, u32 key) {
  const VM::VarType* v = VM::GetTableVar(table, key);
  return v && VM::IsUserdata(v) ? VM::GetUserdata(v) : 0;
}

void PlayAnimAddEntry(int, VM::VarType* value, void* ctx) {
  auto* node = static_cast<ActionPlayAnimation*>(ctx);
  // A table holds at most MAX_ENTRIES; the rest are left out.
  if (!VM::IsTable(value) || node->mnCount >= ActionPlayAnimation::MAX_ENTRIES) return;
  const VM::VMObject* entryTable = VM::GetTable(value);
  if (!entryTable) return;
  ActionPlayAnimation::Entry& e = node->maEntries[node->mnCount++];
  e.anim = PlayAnimUserdata(entryTable, kAnimKey);
  e.animIn = PlayAnimUserdata(entryTable, kAnimInKey);
  e.animOut = PlayAnimUserdata(entryTable, kAnimOutKey);
  const VM::VarType* loops = VM::GetTableVar(entryTable, kAnimLoopsKey);
  s32 count = 1;
  // A missing or non-numeric count stays 1, and a number that cannot be read as an integer is put
  // back to 1.
  if (loops && VM::IsNumber(loops) && !VMNativeArgs_Int(loops, &count)) count = 1;
  e.loops = count;
}
}  // namespace

ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* vars, u32 anim, u32 animIn, u32 animOut, int loops,
                                         int restart)
    : ActionBase(vars), mnCount(1), mnRestart(u8(restart)) {
  maEntries[0] = {anim, animIn, animOut, loops};
}

ActionPlayAnimation::ActionPlayAnimation(AiNpcVariables* vars, VM::VMObject* table, int order, int rounds, int restart)
    : ActionBase(vars), mnRepeat(rounds ? rounds : -1), mnRestart(u8(restart)), mnOrder(u8(order)) {
  if (table) VM::TableCall(table, PlayAnimAddEntry, this);
}

ActionPlayAnimation::~ActionPlayAnimation() {
  if (AiServices_Get().state(mpVars->mpPerson) == AIBODY_STATE_USER_ANIM)
    AiServices_Get().cancelUserAnim(mpVars->mpPerson);
}

void ActionPlayAnimation::SwitchTo(const AiPlanSharedData*) {
  PersonSim* body = mpVars->mpPerson;
  ActionUtilsStop(mpVars);
  // An empty table has no entry to pick, and plays nothing.
  if (mnCount <= 0) return;
  if (mnIndex == -1) mnIndex = mnOrder == ORDER_RANDOM ? SysRand_Next() % mnCount : 0;
  const u32 anim = maEntries[mnIndex].anim;
  if (!anim) return;
  if (AiServices_Get().state(body) == AIBODY_STATE_USER_ANIM) {
    // Already playing it: wait for it rather than start it again.
    if (u32(AiServices_Get().userAnim(body)) == anim) return;
    AiServices_Get().cancelUserAnim(body);
    // The body may still be in its user animation after the cancel, so Update waits for it to
    // leave before playing.
    mnState = 1;
  } else {
    mnState = 0;
  }
}

int ActionPlayAnimation::Play(int refused) {
  const Entry& e = maEntries[mnIndex];
  // The caller names the result of a refusal: ACTION_FAILED for a plain start, ACTION_ABORTED for
  // one that waited on a cancelled animation.
  if (!AiServices_Get().playUserAnim(mpVars->mpPerson, int(e.anim), int(e.animIn), int(e.animOut), e.loops, mnRestart,
                                     kPlayAnimBlendRate))
    mnResult = u8(refused);
  mnState = 2;
  return mnResult;
}

void ActionPlayAnimation::CountRound() {
  if (mnRepeat > 0 && --mnRepeat == 0) mnResult = ACTION_DONE;
}

// A round is one play for a single entry or in random order, but a full pass in sequence: 3
// entries and 2 rounds give 6 plays in sequence and 2 at random, where a draw may repeat the last
// entry.
void ActionPlayAnimation::Advance() {
  if (mnCount < 2) {
    CountRound();
  } else if (mnOrder == ORDER_RANDOM) {
    mnIndex = SysRand_Next() % mnCount;
    CountRound();
  } else {
    if (mnIndex == mnCount - 1) CountRound();
    mnIndex = (mnIndex + 1) % mnCount;
  }
  mnState = 0;
}

int ActionPlayAnimation::Update() {
  const bool playing = AiServices_Get().state(mpVars->mpPerson) == AIBODY_STATE_USER_ANIM;
  switch (mnState) {
    case 0:
      if (mnCount > 0) return Play(ACTION_FAILED);
      // With no entries, state 2 lets Advance count a round off although nothing was played.
      mnState = 2;
      break;
    case 1:
      if (!playing) return Play(ACTION_ABORTED);
      break;
    default:
      if (!playing) Advance();
      break;
  }
  return mnResult;
}
