/*
 * Drives a live overlay through single frames and checks what it keeps, updates, queues and frees.
 * The rig supplies the overlay; a test sets its fields or adds elements and buttons, runs frames,
 * then reads back the overlay's counts and arrays and what the probe elements noted of their
 * updates and draws. Without a call to Loaded() the overlay stays in its start state, so tests
 * that need the normal state reached by a frame call it first. Script functions report through
 * ovl_note into gNotes. Accepted elements belong to the overlay, so gProbesAlive shows what it has
 * deleted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "overlay/OverlayScript.h"
#include "tests/fixtures/GLContext.h"
#include "tests/overlay/OverlayRig.h"

namespace overlay_test {

using namespace overlay_rig;
using scriptcalls::Num;

TEST_F(OverlayRig, CreationMakesTheRecordTheHeapAndTheGlobal) {
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_START);
  // -1 means that no state is asked for; a request is put back to -1 once a frame has applied it.
  EXPECT_EQ(overlay->miRequestedState, -1);
  EXPECT_EQ(overlay->miActivePlayer, 1);
  EXPECT_EQ(overlay->mnPauseEnabled, 1);
  EXPECT_EQ(overlay->mnElementsVisible, 1);
  EXPECT_EQ(overlay->mnCursorStyle, -1);
  ASSERT_NE(overlay->mpMovieHeap, nullptr);
  ASSERT_NE(Overlay_pClassTable, nullptr);
  const VM::VarType global = Global("overlay");
  ASSERT_TRUE(VM::IsTable(&global));
  EXPECT_EQ(VM::GetClassTable(VM::GetTable(&global)), Overlay_pClassTable);
  // The method is found through the class table, so this also shows that the global table is tied
  // to its class.
  EXPECT_NE(scriptcalls::Method(VM::GetTable(&global), Id("removeallelement")), nullptr);

  Overlay::Create(nullptr);  // a second call keeps the first
  EXPECT_EQ(Overlay::mpOverlay, overlay);
  Overlay::Destroy();
  EXPECT_EQ(Overlay::mpOverlay, nullptr);
  EXPECT_EQ(Overlay_pClassTable, nullptr);
  Overlay::Destroy();  // safe without one
}

// The game lock pauses with mnPauseGame at 0. The menu and the profile load follow mnPauseGame and
// ignore the cutscene flag. The normal state follows the cutscene flag, unless a full-screen movie
// plays: then mnPauseGame decides, so {NORMAL, 0, FULL, 1} gives 0. A windowed movie does not
// change the normal state's answer, and a table save is not paused even with mnPauseGame at 1.
TEST_F(OverlayRig, IsPausedAnswersByStateMovieAndCutscene) {
  enum Movie { NONE, FULL, WINDOWED };
  struct Case {
    int state;
    u8 pauseGame;
    Movie movie;
    u8 cutscenePaused;
    int paused;
  } cases[] = {
      {OVERLAY_STATE_GAME_LOCK, 0, NONE, 0, 1},    {OVERLAY_STATE_MENU, 1, NONE, 0, 1},
      {OVERLAY_STATE_MENU, 0, NONE, 1, 0},         {OVERLAY_STATE_PROFILE_LOAD, 1, NONE, 0, 1},
      {OVERLAY_STATE_PROFILE_LOAD, 0, NONE, 0, 0}, {OVERLAY_STATE_NORMAL, 1, NONE, 0, 0},
      {OVERLAY_STATE_NORMAL, 1, FULL, 0, 1},       {OVERLAY_STATE_NORMAL, 0, FULL, 1, 0},
      {OVERLAY_STATE_NORMAL, 1, WINDOWED, 0, 0},   {OVERLAY_STATE_NORMAL, 0, NONE, 1, 1},
      {OVERLAY_STATE_TABLE_SAVE, 1, NONE, 0, 0},
  };
  for (const Case& c : cases) {
    overlay->miState = c.state;
    overlay->mnPauseGame = c.pauseGame;
    overlay->mnCutsceneFlags = c.cutscenePaused ? OVERLAY_CUTSCENE_PAUSED : 0;
    // The overlay holds a bare pointer, so the last case's movie is deleted before the field is
    // overwritten. The last row has no movie and leaves the field null.
    delete overlay->mpMovie;
    overlay->mpMovie = c.movie == NONE ? nullptr : new StandInMovie;
    overlay->mnMovieWindowed = c.movie == WINDOWED;
    // The u8 is printed through int, as a stream would otherwise write it as a character.
    EXPECT_EQ(overlay->IsPaused(), c.paused) << c.state << " " << int(c.pauseGame) << " " << c.movie;
  }
}

TEST_F(OverlayRig, ARequestedStateAppliesAtTheNextUpdateAndBadStreamingAtOnce) {
  overlay->miState = OVERLAY_STATE_NORMAL;
  overlay->miRequestedState = OVERLAY_STATE_GAME_LOCK;  // as "entergamelock" asks
  EXPECT_EQ(overlay->IsPaused(), 0) << "the old state answers for the rest of the frame";
  Frames(1);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_GAME_LOCK);
  EXPECT_EQ(overlay->miPrevState, OVERLAY_STATE_NORMAL);
  EXPECT_EQ(overlay->miRequestedState, -1);
  EXPECT_EQ(overlay->IsPaused(), 1);
  EXPECT_EQ(overlay->IsGameLock(), 1);

  // A menu that lagging streaming interrupted is up again once it caught up.
  overlay->miState = OVERLAY_STATE_MENU;
  // No frame runs between this call and the check: the change does not go through
  // miRequestedState.
  overlay->StartBadStreaming();
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_BAD_STREAMING);
  // The second start must not take the bad streaming state as the one to return to, or the end
  // below would lead back into it. Starts are not counted either: one end is enough for two
  // starts.
  overlay->StartBadStreaming();
  overlay->EndBadStreaming();
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_MENU);
  overlay->EndBadStreaming();
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_MENU) << "no streaming pause to end";
}

TEST_F(OverlayRig, TheCountOfSystemConditionsHoldsTheStatesButNotTheElements) {
  ControllerMgr::CreateInstance();
  ControllerMgr::mpInstance->channelPlayer[0] = 1;
  overlay->maCursor[0].on2D = 1;
  ButtonElement* normal = new ButtonElement(0, 0, 10, 10, 0, 0, 0, 0);
  ButtonElement* system = new ButtonElement(0, 0, 10, 10, 0, 0, 0, 0);
  // The second argument picks the list: 0 the normal buttons, 1 the system buttons, which still
  // get their pass while a condition holds.
  ASSERT_EQ(overlay->AddButton(normal, 0), 1);
  ASSERT_EQ(overlay->AddButton(system, 1), 1);
  ProbeElement* e = Add(2);
  // With the records there, the state could leave START on the next frame, so finding it unchanged
  // below is the condition's doing.
  Loaded();

  overlay->SetSystemCondition(1);
  Frames(1, 0.25f);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_START) << "no state handler ran";
  ASSERT_EQ(e->calls.size(), 1u);
  EXPECT_EQ(e->calls[0].paused, 1);
  // The elements get the whole time step along with the paused flag; it is for them to hold still.
  // 0.25 is exact in binary, so plain equality will do.
  EXPECT_EQ(e->calls[0].dt, 0.25f);
  EXPECT_EQ(normal->mnInPass, 0) << "normal buttons wait";
  EXPECT_EQ(system->mnInPass, 1);

  overlay->SetSystemCondition(0);
  EXPECT_EQ(overlay->miSystemConditionCount, 0);
  // The flag outlasts the condition by one frame. The count is already 0 here, yet the next frame
  // skips the state handler while the normal buttons run again; the frame after that reaches the
  // normal state.
  overlay->mnSystemConditionChanged = 1;  // as "setsystemcondition" leaves it
  Frames(1);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_START) << "the frame after the change runs no handler";
  EXPECT_EQ(normal->mnInPass, 1);
  Frames(1);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);

  // More decrements than increments: a negative count pauses the elements.
  overlay->SetSystemCondition(0);
  // The count is not held at zero, and the elements' pause asks whether it differs from zero, not
  // whether it is above it.
  EXPECT_EQ(overlay->miSystemConditionCount, -1);
  Frames(1);
  EXPECT_EQ(e->calls.back().paused, 1);
}

TEST_F(OverlayRig, WithoutTheRecordsOnlyTheMenuTheElementsAndTheFadeRun) {
  ProbeElement* e = Add(0);
  // Several frames show that the wait for the records has no time limit, while the element is
  // updated in every one of them, unpaused.
  Frames(3);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_START);
  EXPECT_EQ(overlay->mpOverlayDesc, nullptr);
  EXPECT_EQ(overlay->mnEffectCount, 0u);
  EXPECT_EQ(e->calls.size(), 3u);
  EXPECT_EQ(e->calls[0].paused, 0);
  Loaded();
  Frames(1);
  EXPECT_EQ(overlay->miState, OVERLAY_STATE_NORMAL);
}

// Removal fills the gap with the layer's last element: {dying, kept, last} becomes {last, kept}.
// The walk has to look at slot 0 again after the removal; if it went on to slot 1, `last` would
// miss this frame.
TEST_F(OverlayRig, AnElementReadyToDieGoesAndTheOneMovedIntoItsSlotIsSeenInTheSamePass) {
  ProbeElement* dying = Add(4);
  ProbeElement* kept = Add(4);
  ProbeElement* last = Add(4);
  dying->mnRemoveWhenFinished = 1;  // no effects: finished
  Frames(1);
  ASSERT_EQ(overlay->maLayerCount[4], 2);
  EXPECT_EQ(overlay->mapLayers[4][0], last);
  EXPECT_EQ(last->calls.size(), 1u);
  EXPECT_EQ(kept->calls.size(), 1u);
  // The removed probe was deleted as well as taken out of its layer.
  EXPECT_EQ(gProbesAlive, 2);
}

TEST_F(OverlayRig, FullLayersAndListsKeepNothingAndLoseNothing) {
  for (int i = 0; i < OVERLAY_LAYER_SIZE; ++i) Add(3);
  // These live on the stack, so a refusal must leave them with the caller: an overlay that kept
  // one would later delete memory it does not own. Layers 11 and -1 lie just outside the range at
  // either end.
  ProbeElement extra(3), outside(11), below(-1);
  EXPECT_EQ(overlay->AddElement(&extra), 0);
  EXPECT_EQ(overlay->AddElement(&outside), 0);
  EXPECT_EQ(overlay->AddElement(&below), 0);

  // A ready element whose layer is full waits in the preload list.
  ProbeElement* waiting = new ProbeElement(3);
  ASSERT_EQ(overlay->AddPreloadElement(waiting), 1);
  // This call does work besides answering: it tries to file the ready elements into their layers,
  // and is true only when none is left waiting. With layer 3 full the element stays listed and is
  // not yet counted as streamed.
  EXPECT_FALSE(overlay->IsPreloadFinished());
  EXPECT_EQ(overlay->mnPreloadCount, 1);
  EXPECT_EQ(overlay->mnStreamedCount, 0);

  // Moving into the full layer is refused; the element stays where it is.
  ProbeElement* mover = Add(5);
  EXPECT_EQ(overlay->ChangeLayer(mover, 3), 0);
  EXPECT_EQ(overlay->mapLayers[5][0], mover);
  EXPECT_EQ(overlay->ChangeLayer(waiting, 6), 0) << "not in a layer";

  overlay->RemoveElement(waiting);  // not held by its layer: left alone
  EXPECT_EQ(overlay->mnPreloadCount, 1);
  // Frees one place in layer 3. The last element moves into slot 0, so the free slot is the last
  // one, and the next call files the waiting element there.
  overlay->RemoveElement(overlay->mapLayers[3][0]);
  EXPECT_TRUE(overlay->IsPreloadFinished());
  EXPECT_EQ(overlay->mapLayers[3][OVERLAY_LAYER_SIZE - 1], waiting);
  EXPECT_EQ(overlay->mnStreamedCount, 1);
  // Filing raised the streamed count to 1; the unload callback is what brings it down again. The
  // element itself stays in its layer.
  Overlay::UnloadedStreamCB(waiting);
  EXPECT_EQ(overlay->mnStreamedCount, 0);

  std::vector<ProbeElement*> pending;
  for (int i = 0; i < OVERLAY_LIST_SIZE; ++i) {
    pending.push_back(new ProbeElement(0));
    // Elements that are not ready cannot be filed, so the list stays full for the refusal below.
    // The vector only gives access to them; the overlay owns them.
    pending.back()->ready = false;
    ASSERT_EQ(overlay->AddPreloadElement(pending.back()), 1);
  }
  EXPECT_EQ(overlay->AddPreloadElement(&extra), 0);

  for (int i = 0; i < OVERLAY_BUTTONS; ++i) overlay->AddButton(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 0);
  for (int i = 0; i < OVERLAY_SYSTEM_BUTTONS; ++i) overlay->AddButton(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 1);
  // On the stack for the same reason as the probes above: both full lists must refuse it. Removing
  // it afterwards finds it in neither list and must leave the counts as they are.
  ButtonElement spare(0, 0, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(overlay->AddButton(&spare, 0), 0);
  EXPECT_EQ(overlay->AddButton(&spare, 1), 0);
  overlay->RemoveButtonElement(&spare);
  EXPECT_EQ(overlay->miButtonCount, OVERLAY_BUTTONS);
  overlay->RemoveButtonElement(overlay->mapSystemButtons[0]);
  EXPECT_EQ(overlay->miSystemButtonCount, OVERLAY_SYSTEM_BUTTONS - 1);
}

TEST_F(OverlayRig, TheTextureReadyCallbackIsKeptLockedAndHearsEachFiledElement) {
  LoadScript("function ready(e) ovl_note(e:getlayer()) end\n");
  const VM::VarType fn = Global("ready");
  // "registertexturestrreadycb" through the overlay's own table.
  const VM::VarType table = Global("overlay");
  const VM::VarType* method = scriptcalls::Method(VM::GetTable(&table), Id("registertexturestrreadycb"));
  ASSERT_NE(method, nullptr);
  // The table goes first as the method's self, as in a script's
  // overlay:registertexturestrreadycb(ready).
  scriptcalls::CallFunction(method, {table, fn});
  ASSERT_EQ(overlay->mpTextureReadyCB, VM::GetFunction(&fn));

  // The script's own reference goes; the overlay's keeps the function.
  DScriptMgr::UnloadScript("overlaytest.ds", 0);
  // With the script unloaded, the overlay's lock is the last thing that holds the function.
  // Without it the collection would free the function, and the callback below would run through a
  // dangling pointer.
  VM::CollectGarbage();
  ProbeElement* e = new ProbeElement(6);
  e->ready = false;
  ASSERT_EQ(overlay->AddPreloadElement(e), 1);
  EXPECT_FALSE(overlay->IsPreloadFinished());
  EXPECT_TRUE(gNotes.empty());
  // The callback waits for the filing: nothing is noted while the element is unready, and one
  // frame later it is heard once, with the layer it was filed in.
  e->ready = true;
  Frames(1);
  EXPECT_EQ(gNotes, std::vector<int>{6});
  EXPECT_EQ(overlay->mapLayers[6][0], e);
  EXPECT_EQ(overlay->mnPreloadCount, 0);
  EXPECT_FALSE(overlay->IsDynArrayCleared()) << "the element still holds its texture";
  Overlay::UnloadedStreamCB(e);
  EXPECT_TRUE(overlay->IsDynArrayCleared());
}

TEST_F(OverlayRig, ChangeLayerMovesTheElementAndTheElementsLayerFollows) {
  ProbeElement* e = Add(2);
  ProbeElement* other = Add(2);
  struct Case {
    float layer;
    // The script may choose layers 0 to 8 here: 9 and -1 are refused and leave the element in
    // layer 2, while 8.7 is cut to 8. The rows build on one another, as the same element moves
    // from 2 to 8 and then to 0.
    int expected;
  } cases[] = {{9.0f, 2}, {-1.0f, 2}, {8.7f, 8}, {0.0f, 0}};
  auto holds = [this](int layer, OverlayElement* element) {
    for (int i = 0; i < overlay->maLayerCount[layer]; ++i)
      if (overlay->mapLayers[layer][i] == element) return true;
    return false;
  };
  for (const Case& c : cases) {
    Call(e, "setlayer", {Num(c.layer)});
    EXPECT_EQ(e->miLayer, c.expected) << c.layer;
    EXPECT_TRUE(holds(c.expected, e)) << c.layer;
  }
  // `e` stood in slot 0, so its leaving must bring `other` forward with no gap.
  EXPECT_EQ(overlay->mapLayers[2][0], other);
  EXPECT_EQ(overlay->maLayerCount[2], 1);
}

// A probe that runs a step of its own during its update, as a fade's end
// callback does.
class CallingProbe : public ProbeElement {
 public:
  using ProbeElement::ProbeElement;
  void Update(Input* input, float dt, int paused) override {
    ProbeElement::Update(input, dt, paused);
    // The step is taken out of the field before it is called, so it runs once even if it leads to
    // another update of this probe.
    if (onUpdate) std::exchange(onUpdate, nullptr)();
  }
  std::function<void()> onUpdate;
};

TEST_F(OverlayRig, ALayerChangeDuringTheWalkWaitsForItsEndSoEachElementIsUpdatedOnce) {
  // To a later layer, the same one and one the walk has passed.
  for (const int to : {5, 2, 0}) {
    auto* mover = new CallingProbe(2);
    ASSERT_EQ(overlay->AddElement(mover), 1);
    // The mover stands in slot 0 with two elements behind it. Moved at once, it would pull `last`
    // into slot 0, which the walk has already passed, and `last` would miss its update; moved to
    // layer 5, the mover would be met a second time.
    ProbeElement* middle = Add(2);
    ProbeElement* last = Add(2);
    float answered = -1;
    // The captures by reference hold because the step runs inside the Update below, while these
    // locals are alive.
    mover->onUpdate = [&] {
      Call(mover, "setlayer", {Num(float(to))});
      const VM::VarType layer = Call(mover, "getlayer");
      answered = VM::GetNumber(&layer);
    };
    overlay->Update(1.0f / 60);  // the script calls capture what they print
    for (const ProbeElement* e : {static_cast<ProbeElement*>(mover), middle, last})
      EXPECT_EQ(e->calls.size(), 1u) << "to " << to;
    EXPECT_EQ(answered, float(to)) << "the script sees the layer it asked for";
    EXPECT_EQ(mover->miLayer, to);
    EXPECT_EQ(overlay->mapLayers[to][overlay->maLayerCount[to] - 1], mover) << "last of its new layer";
    // Empties the layers so that the mover starts the next round in slot 0 of layer 2 again.
    overlay->RemoveAllElements();
  }
}

TEST_F(OverlayRig, RenderQueuesByConditionAndMovie) {
  // Lists the queued callbacks with their bins, then makes the render manager anew so that the
  // next Render is judged alone. Pointers to the old manager or its bins are dead after this call.
  auto queued = [] {
    std::vector<std::pair<int, RenderCB>> out;
    for (int b = 0; b < int(RENDERMGR_BINS); ++b) {
      ObjBin* bin = RenderMgr_pSingleton->bins[b];
      for (int i = 0; bin && i < bin->count; ++i) out.push_back({b, bin->list[i]->fn});
    }
    RenderMgr_Delete();
    RenderMgr_New();
    return out;
  };
  auto has = [](const std::vector<std::pair<int, RenderCB>>& q, int bin, RenderCB fn) {
    for (const auto& p : q)
      if (p.first == bin && p.second == fn) return true;
    return false;
  };
  OutputCapture quiet;
  overlay->Render();
  auto q = queued();
  EXPECT_TRUE(has(q, 12, Overlay::RenderScreenEffectsCB));
  EXPECT_TRUE(has(q, 13, Overlay::RenderElementsCB));
  EXPECT_FALSE(has(q, 16, Overlay::RenderSystemElementsCB));

  // A condition adds the system elements in bin 16 and drops the screen effects from bin 12.
  overlay->SetSystemCondition(1);
  overlay->Render();
  q = queued();
  EXPECT_TRUE(has(q, 16, Overlay::RenderSystemElementsCB));
  EXPECT_FALSE(has(q, 12, Overlay::RenderScreenEffectsCB));
  overlay->SetSystemCondition(0);

  overlay->mnElementsVisible = 0;
  overlay->Render();
  EXPECT_FALSE(has(queued(), 13, Overlay::RenderElementsCB));
  overlay->mnElementsVisible = 1;

  overlay->mpMovie = new StandInMovie;
  overlay->mfFadeAlpha = 1;  // would be queued without the movie
  overlay->Render();
  q = queued();
  ASSERT_EQ(q.size(), 1u) << "a full-screen movie takes the whole picture";
  EXPECT_TRUE(has(q, 13, Overlay::RenderMovieCB));
  // The condition outranks even the movie: the one entry left is the system elements' pass, so the
  // movie is not drawn.
  overlay->SetSystemCondition(1);
  overlay->Render();
  q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(has(q, 16, Overlay::RenderSystemElementsCB));
}

TEST_F(OverlayRig, TheElementPassesDrawTheVisibleElementsOfTheirLayers) {
  ProbeElement* shown = Add(7);
  ProbeElement* hidden = Add(7);
  ProbeElement* system = Add(9);
  hidden->mnVisible = 2;  // only 1 is visible
  OutputCapture quiet;
  // The passes are called directly instead of through the queue, and they draw, so a GL context
  // must exist first.
  GLContext_CreateNoPixelsForTests();
  Overlay::RenderElementsCB(overlay);
  EXPECT_EQ(shown->renders, 1);
  EXPECT_EQ(hidden->renders, 0);
  EXPECT_EQ(system->renders, 0);
  overlay->mnDarkenFrame = 1;
  // The normal pass leaves out layer 9 and the system pass leaves out layer 7, so no element is
  // drawn by both, here also with the darkening on.
  Overlay::RenderSystemElementsCB(overlay);
  EXPECT_EQ(system->renders, 1);
  EXPECT_EQ(shown->renders, 1);
  GLContext_DestroyForTests();
}

TEST_F(OverlayRig, DeferredMethodsJoinTheClassOneAFrameNewestFirst) {
  static const char* kNames[] = {"deferred0", "deferred1", "deferred2", "deferred3"};
  for (const char* name : kNames) EXPECT_EQ(Overlay::AddDFun(name, name, 1, Note, nullptr), 1);
  {
    OutputCapture quiet;
    EXPECT_EQ(Overlay::AddDFun("deferred4", "deferred4", 1, Note, nullptr), 0) << "four wait at most";
  }
  const VM::VarType global = Global("overlay");
  auto has = [&](const char* name) { return scriptcalls::Method(VM::GetTable(&global), Id(name)) != nullptr; };
  // One waiting method is taken from the end of the list each frame: deferred3 now, then 2, 1 and
  // 0 over the three frames below. No records are loaded, so this does not depend on them.
  Frames(1);
  EXPECT_TRUE(has("deferred3"));
  EXPECT_FALSE(has("deferred2"));
  Frames(3);
  for (const char* name : kNames) EXPECT_TRUE(has(name)) << name;
}

TEST_F(OverlayRig, RemovingFromACallbackDuringThePassWaitsForItsEnd) {
  // Each fade callback takes its element away, or every element at once,
  // while the pass still runs that element's effects.
  LoadScript(
      "function gone() victim:remove() end\n"
      "function all() overlay:removeallelement() end\n");
  for (const char* callback : {"gone", "all"}) {
    ProbeElement* victim = Add(1);
    ProbeElement* neighbour = Add(1);
    overlay->AddButton(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 0);
    const VM::VarType self = Self(victim);
    VM::SetVar(Id("victim"), &self);
    const VM::VarType fn = Global(callback);
    // A fade of 0 seconds ends in the first frame, so the callback runs inside the element's own
    // effect pass.
    victim->AddFadeEffect(0.0f, int(FadeEffect::WORD_OUT), 0, VM::GetFunction(&fn));
    // A second effect behind the fade gives the pass something left to do on the element after the
    // callback. Had the removal deleted the element at once, this effect would be reached through
    // freed memory.
    victim->AddEffect(new WobbleEffect(victim, 2, 10));
    Frames(1);
    const bool all = std::string(callback) == "all";
    // "gone" leaves the neighbour and the button; "all" takes both probes and the button, but only
    // once the pass is over.
    EXPECT_EQ(gProbesAlive, all ? 0 : 1) << callback;
    EXPECT_EQ(overlay->maLayerCount[1], all ? 0 : 1) << callback;
    EXPECT_EQ(overlay->miButtonCount, all ? 0 : 1) << callback;
    if (!all) {
      EXPECT_EQ(overlay->mapLayers[1][0], neighbour);
      overlay->RemoveAllElements();
    }
    // Clears the global so that no script name still leads to the deleted element.
    const VM::VarType nil = {VM::TYPE_NIL, 0, 0};
    VM::SetVar(Id("victim"), &nil);
  }
}

TEST_F(OverlayRig, RemoveAllElementsEmptiesLayersAndButtonsButNotTheLists) {
  for (int layer : {0, 5, 10}) Add(layer);
  overlay->AddButton(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 0);
  overlay->AddButton(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 1);
  ProbeElement* waiting = new ProbeElement(0);
  // Kept unready so that it stays in the preload list, which the removal must not touch.
  waiting->ready = false;
  overlay->AddPreloadElement(waiting);
  overlay->RemoveAllElements();
  for (int layer = 0; layer < OVERLAY_LAYERS; ++layer) EXPECT_EQ(overlay->maLayerCount[layer], 0);
  EXPECT_EQ(overlay->miButtonCount, 0);
  EXPECT_EQ(overlay->miSystemButtonCount, 0);
  EXPECT_EQ(overlay->mnPreloadCount, 1);
  EXPECT_EQ(gProbesAlive, 1) << "the overlay's end takes the waiting element";
}

}  // namespace overlay_test
