/*
 * Keeps the overlay's elements and buttons in fixed arrays, steps them once a frame and queues
 * their drawing. Update applies a requested state, runs that state's work, then passes over the
 * layers, files preloaded elements whose textures are ready, and ends with the fade and the
 * buttons. Script callbacks can run inside these passes, so removals and layer moves asked for
 * meanwhile are only marked, and EndPass carries them out once the outermost pass is over. An
 * array is kept packed by moving its last entry into a freed slot, which is why the loops that
 * delete stay on the same index. Render only queues callbacks; the drawing happens when these are
 * called with the overlay as their argument.
 */
#include "overlay/Overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Assert.h"
#include "core/Heap.h"
#include "entity/DescMgr.h"
#include "overlay/BarElement.h"
#include "overlay/ButtonElement.h"
#include "overlay/CheckBoxElement.h"
#include "overlay/CircularElement.h"
#include "overlay/CompContainerElement.h"
#include "overlay/CounterElement.h"
#include "overlay/ElementEffects.h"
#include "overlay/MusicBarElement.h"
#include "overlay/OverlayElement.h"
#include "overlay/OverlayScript.h"
#include "overlay/RollingScoreElement.h"
#include "overlay/SliderElement.h"
#include "overlay/TextElement.h"
#include "overlay/TextureElement.h"
#include "overlay/VirtualKeyboardElement.h"
#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "render/GL.h"
#include "render/GLUtil.h"
#include "render/Movie.h"
#include "render/RenderMgr.h"
#include "render/TexRomStr.h"
#include "render/UnderwaterEffect.h"
#include "script/ScriptMgr.h"
#include "sdk/gx/GX.h"

Overlay* Overlay::mpOverlay = nullptr;
u8 Overlay::bis3dEffectEnabled = 0;
u8 Overlay::bIsHalfToningEnabled = 0;
float Overlay::vColorScheme = 100.0f;
float Overlay::vCameraDistance = 0.02f;
float Overlay::vFrustumSkewValue = 0.001f;

// ---- Lifetime -----------------------------------------------------------------------------

Overlay::Overlay(int (*pausedQuery)()) : Overlay() {
  // The destructor reads this flag to tell a whole overlay from a bare record, and gives back the
  // shared class tables, ban icon and prompt texture only for a whole one.
  built_ = true;
  mIris = {};
  CreateFreezeTexture();
  RenderMgr_SkipFirstBins(0);
  mpfPausedQuery = pausedQuery;
  mpMovieHeap = Heap_NewInMem2(OVERLAY_MOVIE_HEAP_SIZE, "Overlay Movie - Heap", 3);
  // The class table may exist already, since RegisterDFun builds it on need; building it here only
  // when absent keeps the methods registered so far.
  if (!Overlay_pClassTable) InitOverlayClassTable();
  // The script global is set only when both the class table and the new instance table exist;
  // otherwise construction goes on without it.
  if (VM::VMObject* table = Overlay_pClassTable ? VM::NewTable(Overlay_pClassTable) : nullptr) {
    VM::VarType value;
    VM::SetTable(&value, table);
    VM::SetVar(OVERLAY_ID, &value);
  }
}

// A bare record ends with what it was given; what Create built goes too.
Overlay::~Overlay() {
  if (built_) {
    FreeHBMBanIcon();
    DeletePromptTexture();
    DestroyOverlayClassTable();
  }
  DeleteTexTop();
  DeleteTexBottom();
  DeleteTexCenter();
  FreeFadingTextures();
  ReleaseMenuAndCursors();
  // Each callback was locked when it was stored, so it is unlocked once here and its pointer
  // cleared, which keeps a later step from unlocking it again.
  for (VM::VMObject** held : {&mpFadeOutCB, &mpFadeInCB, &mIris.callback, &mpMovieEndCB}) {
    if (*held) VM::UnlockObject(*held);
    *held = nullptr;
  }
  if (mpUnderwater) UnderwaterEffect::Destroy();
  mpUnderwater = nullptr;
  // Both movies are deleted before mpMovieHeap, so that any memory they have there is still valid
  // while their destructors run.
  delete mpMovie;
  mpMovie = nullptr;
  delete mpMovie2;
  mpMovie2 = nullptr;
  if (mpMovieHeap) Heap_Delete(mpMovieHeap);
  mpMovieHeap = nullptr;
  for (int layer = 0; layer < OVERLAY_LAYERS; ++layer) {
    for (int i = 0; i < maLayerCount[layer]; ++i) delete mapLayers[layer][i];
    maLayerCount[layer] = 0;
  }
  for (int i = 0; i < miButtonCount; ++i) delete mapButtons[i];
  miButtonCount = 0;
  for (int i = 0; i < miSystemButtonCount; ++i) delete mapSystemButtons[i];
  miSystemButtonCount = 0;
  // Elements still waiting for their texture belong to nobody else.
  for (int i = 0; i < mnPreloadCount; ++i) delete mapPreload[i];
  mnPreloadCount = 0;
  // The streamed list owns nothing: its elements are filed in a layer as well and were deleted
  // with the layers, so resetting the count is enough.
  mnStreamedCount = 0;
  if (mpTextureReadyCB) VM::UnlockObject(mpTextureReadyCB);
  mpTextureReadyCB = nullptr;
  // The script classes go last, after every element and button that could still use them has been
  // deleted.
  if (built_) {
    BarElement::DestroyTarnikClass();
    CheckBoxElement::DestroyTarnikClass();
    CompContainerElement::DestroyTarnikClass();
    CounterElement::DestroyTarnikClass();
    MusicBarElement::DestroyTarnikClass();
    SliderElement::DestroyTarnikClass();
    TextElement::DestroyTarnikClass();
    TextureElement::DestroyTarnikClass();
    TextureStrElement::DestroyTarnikClass();
    VirtualKeyboardElement::DestroyTarnikClass();
    RollingScoreElement::DestroyTarnikClass();
    CircularElement::DestroyTarnikClass();
    ButtonElement::DestroyTarnikClass();
    ExpandEffect::DestroyTarnikClass();
    AnimationEffect::DestroyTarnikClass();
    RotationEffect::DestroyTarnikClass();
  }
}

void Overlay::Create(int (*pausedQuery)()) {
  if (mpOverlay) return;
  mpOverlay = new Overlay(pausedQuery);
}

void Overlay::Destroy() {
  if (!mpOverlay) return;
  // mpOverlay stays set while the destructor runs, so a static callback such as UnloadedStreamCB
  // still finds the overlay; it is cleared only afterwards.
  delete mpOverlay;
  mpOverlay = nullptr;
}

// ---- Frame update -----------------------------------------------------------------------------

// A menu run for player 0, as the game runs its minus menu, answers the main
// remote, whose minus opened it: with no input its step could take no press,
// and the menu stood for good.
Input* Overlay::ActivePlayerInput() {
  // Players count from 1 and playerInput from 0, so player 1 reads playerInput[0] and player 4
  // playerInput[3]. Player 0 takes the main remote, and any other number, or no controller
  // manager, gives null.
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (c && miActivePlayer == 0) return ControllerMgr::MainInput();
  if (!c || miActivePlayer < 1 || miActivePlayer > OVERLAY_CHANNELS) return nullptr;
  return c->playerInput[miActivePlayer - 1];
}

void Overlay::Update(float dt, float waitDt) {
  // A state asked for during the last frame applies now. A game lock asked
  // for while a memory-card request runs (from its callback) waits for it to
  // end: taken now, it would cut the request short, and the state it goes
  // back to with it.
  const bool cardRequest = miState >= OVERLAY_STATE_PROFILE_LOAD && miState <= OVERLAY_STATE_BOOT_CHECK;
  // A game lock requested in state 5, for example, stays in miRequestedState over the updates
  // until the state has left the range 4 to 8. Other requests apply at once, and miPrevState keeps
  // the state that was left.
  if (miRequestedState >= 0 && !(miRequestedState == OVERLAY_STATE_GAME_LOCK && cardRequest)) {
    miPrevState = miState;
    miState = miRequestedState;
    miRequestedState = -1;
  }
  UpdateCursorMoveTimer(waitDt);
  // The states need both the descriptor and at least one effect record. Until both are found, the
  // else branch looks again on each update, and only a menu gets its step.
  if (mpOverlayDesc && mnEffectCount) {
    UpdateCursors(dt);
    // While a system condition is up, only the normal state goes on; menus, table requests and the
    // game lock stand still, and the movie is not updated. With the count back at 0, a raised
    // changed flag still brings one update through here, which clears it.
    if (miSystemConditionCount > 0 || mnSystemConditionChanged) {
      mnSystemConditionChanged = 0;
      if (miState == OVERLAY_STATE_NORMAL) UpdateNormalState(dt, waitDt);
      RestartMovieOnError();
    } else {
      UpdateMovie(waitDt);
      switch (miState) {
        // The start state lasts one update: it only hands over to the normal state, whose work
        // begins with the next one.
        case OVERLAY_STATE_START:
          miState = OVERLAY_STATE_NORMAL;
          break;
        case OVERLAY_STATE_NORMAL:
          UpdateNormalState(dt, waitDt);
          break;
        case OVERLAY_STATE_MENU:
          UpdateMenu(dt, waitDt);
          break;
        case OVERLAY_STATE_BAD_STREAMING:
          break;
        case OVERLAY_STATE_PROFILE_LOAD:
          UpdateProfileLoad(dt);
          break;
        case OVERLAY_STATE_TABLE_SAVE:
          UpdateTableSave(dt);
          break;
        case OVERLAY_STATE_TABLE_LOAD:
          UpdateTableLoad(dt);
          break;
        case OVERLAY_STATE_TABLE_RELOAD:
          UpdateTableReload(dt);
          break;
        case OVERLAY_STATE_BOOT_CHECK:
          UpdateBootCheck(dt);
          break;
        // The state left for this branch is the game lock, state 9.
        default:
          UpdateGameLock(waitDt);
          break;
      }
    }
  } else {
    if (!mpOverlayDesc) {
      mpOverlayDesc = DescMgr::FindID(int(OVERLAY_ID), int(OVERLAY_ID));
      if (mpOverlayDesc) ComputeSubtitlePlacement();
    }
    if (mnEffectCount == 0)
      mnEffectCount = u32(DescMgr::FindAllByType(int(OVERLAY_EFFECT_TYPE), mapEffectRecords, OVERLAY_EFFECT_RECORDS));
    if (miState == OVERLAY_STATE_MENU) UpdateMenu(dt, waitDt);
  }
  // Setting up the cursors needs the descriptor, so it waits for it; a style of -1 means that it
  // has not been done yet.
  if (mpOverlayDesc && mnCursorStyle == -1) SetupCursors();
  Overlay_RegisterNextDFun();

  // Kept in a member because IsDynArrayCleared runs further layer passes outside Update and hands
  // them the same pause flag.
  framePaused_ = IsPaused() || miSystemConditionCount != 0 ? 1 : 0;
  UpdateLayers(0, OVERLAY_LAYERS - 1, ActivePlayerInput(), framePaused_, waitDt);
  // Called for its effect, the answer being unused here. As it comes after the layer pass, an
  // element filed now gets its first update from a later pass.
  IsPreloadFinished();
  if (mpUnderwater) UnderwaterEffect::Update(dt);
  mfTime += dt;
  // A system condition holds the fade and the normal buttons where they are, and only the system
  // buttons are stepped.
  if (miSystemConditionCount == 0) {
    UpdateFading(waitDt);
    UpdateButtons(false, dt);
  } else if (mpOverlayDesc) {
    UpdateButtons(true, dt);
  }
}

void Overlay::UpdateLayers(int first, int last, Input* input, int paused, float dt) {
  // An element marked as removed keeps its slot until EndPass but is no longer updated. The count
  // is read anew at each step, so an element that a callback adds to this layer or a later one is
  // still reached in the same pass.
  BeginPass();
  for (int layer = first; layer <= last; ++layer) {
    // An element deleted here is replaced by the layer's last, which is
    // examined in the same pass.
    for (int i = 0; i < maLayerCount[layer];) {
      OverlayElement* e = mapLayers[layer][i];
      if (!e->removed_ && e->IsReadyToDie()) {
        DeleteElementAt(layer, i);
        continue;
      }
      if (!e->removed_) e->Update(input, dt, paused);
      ++i;
    }
  }
  EndPass();
}

// A button made by a callback during the pass waits for the next frame.
void Overlay::UpdateButtons(bool system, float dt) {
  ControllerMgr* c = ControllerMgr::mpInstance;
  if (!c) return;
  ButtonElement** buttons = system ? mapSystemButtons : mapButtons;
  // A pointer rather than a copy, because a button's callback may add buttons while the loops run.
  const int* count = system ? &miSystemButtonCount : &miButtonCount;
  BeginPass();
  for (int channel = 0; channel < OVERLAY_CHANNELS; ++channel) {
    // A channel takes part only when a player is assigned to it and its 2D or 3D cursor is on.
    // With two such channels, each button is updated twice in a frame, once for each channel.
    if (c->channelPlayer[channel] == 0) continue;
    if (!maCursor[channel].on2D && !maCursor[channel].on3D) continue;
    // The marks are set before any button of this channel is updated, so the next loop can tell
    // the buttons present at its start from those a callback appends behind them.
    for (int i = 0; i < *count; ++i) buttons[i]->mnInPass = 1;
    for (int i = 0; i < *count; ++i)
      if (buttons[i]->mnInPass && !buttons[i]->removed_) buttons[i]->Update(channel, dt);
  }
  EndPass();
}

void Overlay::EndPass() {
  // Passes can nest, as when a callback asks IsDynArrayCleared for another layer pass. The inner
  // end takes the depth from 2 to 1 and returns, since the outer loop still walks the same arrays;
  // the marked work is done when the depth reaches 0.
  if (--passDepth_ > 0) return;
  // Moves come before removals, and ApplyLayerMoves passes over removed elements, so one that was
  // both moved and removed is deleted where it stands.
  if (movesPending_) ApplyLayerMoves();
  if (!removalsPending_) return;
  removalsPending_ = false;
  for (int layer = 0; layer < OVERLAY_LAYERS; ++layer) {
    // The index advances only past an element that stays, since a deletion brings the layer's last
    // element into slot i and that one must be examined too.
    for (int i = 0; i < maLayerCount[layer];) {
      if (mapLayers[layer][i]->removed_)
        DeleteElementAt(layer, i);
      else
        ++i;
    }
  }
  for (int i = 0; i < miButtonCount;) {
    if (mapButtons[i]->removed_)
      DeleteButtonAt(mapButtons, &miButtonCount, i);
    else
      ++i;
  }
  for (int i = 0; i < miSystemButtonCount;) {
    if (mapSystemButtons[i]->removed_)
      DeleteButtonAt(mapSystemButtons, &miSystemButtonCount, i);
    else
      ++i;
  }
}

// ---- Elements and buttons ---------------------------------------------------------------------

int Overlay::AddElement(OverlayElement* element) {
  const int layer = element ? element->miLayer : -1;
  if (layer < 0 || layer >= OVERLAY_LAYERS || maLayerCount[layer] >= OVERLAY_LAYER_SIZE) return 0;
  // Elements are drawn in slot order, so a new one lies over the others of its layer. Taking one
  // out moves the last element into the gap and so can change that order.
  mapLayers[layer][maLayerCount[layer]++] = element;
  return 1;
}

int Overlay::AddPreloadElement(OverlayElement* element) {
  if (!element || mnPreloadCount >= OVERLAY_LIST_SIZE) return 0;
  mapPreload[mnPreloadCount++] = element;
  return 1;
}

int Overlay::AddButton(ButtonElement* button, int system) {
  ButtonElement** buttons = system ? mapSystemButtons : mapButtons;
  int* count = system ? &miSystemButtonCount : &miButtonCount;
  // The limits are 32 normal buttons and 2 system buttons. On 0 the array does not take the
  // button, which remains the caller's to delete.
  if (!button || *count >= (system ? OVERLAY_SYSTEM_BUTTONS : OVERLAY_BUTTONS)) return 0;
  buttons[(*count)++] = button;
  return 1;
}

void Overlay::TakeOutOfLayer(int layer, int slot) {
  // With 5 elements and slot 1 given, the element of slot 4 goes to slot 1, slot 4 becomes null
  // and the count is 4. If the slot is itself the last, it is simply cleared. The element is
  // neither deleted nor told of the change: the caller must delete it or file it elsewhere.
  BRASH_ASSERT(slot >= 0 && slot < maLayerCount[layer], "a slot taken out of a layer holds one of its elements");
  const int last = --maLayerCount[layer];
  mapLayers[layer][slot] = mapLayers[layer][last];
  mapLayers[layer][last] = nullptr;
}

void Overlay::DeleteElementAt(int layer, int slot) {
  OverlayElement* e = mapLayers[layer][slot];
  // Taken out before it is deleted, so that nothing its destructor calls can find the dying
  // element in the layer.
  TakeOutOfLayer(layer, slot);
  delete e;
}

void Overlay::DeleteButtonAt(ButtonElement** buttons, int* count, int slot) {
  BRASH_ASSERT(slot >= 0 && slot < *count, "a button deleted is one of its array's");
  ButtonElement* b = buttons[slot];
  const int last = --*count;
  buttons[slot] = buttons[last];
  buttons[last] = nullptr;
  delete b;
}

void Overlay::RemoveElement(OverlayElement* element) {
  // Only the layer named by miLayer is searched, so the field must always agree with the array
  // that holds the element.
  const int layer = element ? element->miLayer : -1;
  if (layer < 0 || layer >= OVERLAY_LAYERS) return;
  for (int i = 0; i < maLayerCount[layer]; ++i) {
    if (mapLayers[layer][i] != element) continue;
    // During a pass the element is only marked, since deleting it could free the very element
    // whose update is running or shift slots under the loop.
    if (passDepth_ > 0) {
      element->removed_ = 1;
      removalsPending_ = true;
    } else {
      DeleteElementAt(layer, i);
    }
    return;
  }
}

// The preload walk calls scripts: what they remove it deletes once it is over.
int Overlay::RemovePreloadElement(OverlayElement* element) {
  for (int i = 0; i < mnPreloadCount; ++i) {
    if (mapPreload[i] != element) continue;
    // An element marked here still counts in mnPreloadCount until the sweep at the end of
    // IsPreloadFinished deletes it; the answer is 1 all the same.
    if (preloadPass_) {
      element->removed_ = 1;
    } else {
      mapPreload[i] = mapPreload[--mnPreloadCount];
      mapPreload[mnPreloadCount] = nullptr;
      delete element;
    }
    return 1;
  }
  return 0;
}

int Overlay::ChangeLayer(OverlayElement* element, int layer) {
  if (!element || layer < 0 || layer >= OVERLAY_LAYERS) return 0;
  const int from = element->miLayer;
  if (from < 0 || from >= OVERLAY_LAYERS) return 0;
  int slot = 0;
  while (slot < maLayerCount[from] && mapLayers[from][slot] != element) ++slot;
  if (slot == maLayerCount[from]) return 0;
  // A move within one layer is allowed even when that layer is full, because the element frees its
  // own slot first. It ends up last in the layer and is therefore drawn over the others.
  if (layer != from && maLayerCount[layer] >= OVERLAY_LAYER_SIZE) return 0;
  if (passDepth_ > 0) {
    // Moved now, the element would be updated twice in this pass and the one
    // moved into its slot not at all.
    element->pendingLayer_ = s16(layer);
    movesPending_ = true;
    // During a pass, 1 means only that the move was noted. miLayer names the old layer until
    // EndPass, and the move is dropped if the target has filled up by then. A second request
    // replaces the first.
    return 1;
  }
  MoveToLayer(from, slot, layer);
  return 1;
}

void Overlay::MoveToLayer(int from, int slot, int layer) {
  OverlayElement* e = mapLayers[from][slot];
  TakeOutOfLayer(from, slot);
  BRASH_ASSERT(maLayerCount[layer] < OVERLAY_LAYER_SIZE, "an element moves only into a layer with room");
  mapLayers[layer][maLayerCount[layer]++] = e;
  // RemoveElement and ChangeLayer look for an element only in the layer this field names, so it
  // has to change together with the array.
  e->miLayer = s16(layer);
}

// In layer order; a move into a layer that filled up meanwhile is dropped,
// as it would have been refused.
void Overlay::ApplyLayerMoves() {
  movesPending_ = false;
  for (int layer = 0; layer < OVERLAY_LAYERS; ++layer) {
    for (int i = 0; i < maLayerCount[layer];) {
      OverlayElement* e = mapLayers[layer][i];
      const int to = e->pendingLayer_;
      // Cleared before the move, because the walk can meet the element again: one that goes from
      // layer 2 to layer 5 turns up once more at layer 5, and one moved within its layer turns up
      // at the end. With -1 it then stays put and the loop comes to its end.
      e->pendingLayer_ = -1;
      if (to < 0 || e->removed_ || (to != layer && maLayerCount[to] >= OVERLAY_LAYER_SIZE)) {
        ++i;
        continue;
      }
      // The slot now holds the layer's last element, or this one again.
      MoveToLayer(layer, i, to);
    }
  }
}

void Overlay::RemoveButtonElement(ButtonElement* button) {
  // Both arrays are searched, since the caller does not say which one holds the button; a button
  // found in neither is left alone.
  for (int system = 0; system < 2; ++system) {
    ButtonElement** buttons = system ? mapSystemButtons : mapButtons;
    int* count = system ? &miSystemButtonCount : &miButtonCount;
    for (int i = 0; i < *count; ++i) {
      if (buttons[i] != button) continue;
      if (passDepth_ > 0) {
        button->removed_ = 1;
        removalsPending_ = true;
      } else {
        DeleteButtonAt(buttons, count, i);
      }
      return;
    }
  }
}

void Overlay::RemoveAllElements() {
  for (int layer = 0; layer < OVERLAY_LAYERS; ++layer) {
    // Going backwards deletes the last slot each time, so nothing is shifted. The count is tested
    // again at each step in case clearing effects or deleting one element took others out as well.
    // Elements in the preload list are not touched.
    for (int i = maLayerCount[layer] - 1; i >= 0 && i < maLayerCount[layer]; --i) {
      mapLayers[layer][i]->ClearEffects();
      if (passDepth_ > 0) {
        mapLayers[layer][i]->removed_ = 1;
        removalsPending_ = true;
      } else {
        DeleteElementAt(layer, i);
      }
    }
  }
  for (int system = 0; system < 2; ++system) {
    ButtonElement** buttons = system ? mapSystemButtons : mapButtons;
    int* count = system ? &miSystemButtonCount : &miButtonCount;
    for (int i = *count - 1; i >= 0 && i < *count; --i) {
      if (passDepth_ > 0) {
        buttons[i]->removed_ = 1;
        removalsPending_ = true;
      } else {
        DeleteButtonAt(buttons, count, i);
      }
    }
  }
}

void Overlay::UnloadedStreamCB(OverlayElement* element) {
  // The callback is static and receives only the element, so it finds the overlay through
  // mpOverlay. It drops the list's pointer and deletes nothing; an element that is not in the list
  // is ignored.
  Overlay* o = mpOverlay;
  if (!o) return;
  for (int i = 0; i < o->mnStreamedCount; ++i) {
    if (o->mapStreamed[i] != element) continue;
    o->mapStreamed[i] = o->mapStreamed[--o->mnStreamedCount];
    o->mapStreamed[o->mnStreamedCount] = nullptr;
    return;
  }
}

namespace {

// Where the walk found each element and button, by address.
struct OverlayStoreWalk {
  CheckFaults& fault;
  // The text names the store first, as in "layer 3 slot 7"; Overlay_Check relies on that beginning
  // to tell elements in a layer from those in the preload list.
  std::unordered_map<const void*, std::string> seen;

  // False when the pointer was met before (and says where).
  bool First(const void* p, const char* where, int slot) {
    char here[48];
    std::snprintf(here, sizeof here, "%s slot %d", where, slot);
    // emplace leaves an existing entry as it was, so for a repeated pointer the iterator still
    // gives the first place it was found.
    auto [it, added] = seen.emplace(p, here);
    if (!added) fault("%s holds %p, already in %s", here, p, it->second.c_str());
    return added;
  }

  // The first count slots filled, the rest of the size empty; false when the
  // count is out of range.
  template <class T>
  bool Slots(T* const* slots, int count, int size, const char* where) {
    // A count outside the array would send the callers' own loops past its end, so false tells
    // them to skip this store. An empty or overfull slot is reported but still gives true, and the
    // callers pass over null pointers themselves.
    if (count < 0 || count > size) {
      fault("%s counts %d of %d slots", where, count, size);
      return false;
    }
    for (int i = 0; i < size; ++i) {
      if (i < count && !slots[i]) fault("%s slot %d of %d is empty", where, i, count);
      if (i >= count && slots[i])
        fault("%s slot %d past its %d holds %p", where, i, count, static_cast<void*>(slots[i]));
    }
    return true;
  }
};

}  // namespace

BRASH_CHECK_WALK bool Overlay_Check(const Overlay* o) {
  if (!o) return true;
  CheckFaults fault("Overlay_Check - Error: overlay");
  OverlayStoreWalk walk{fault, {}};
  // Elements marked as removed or waiting to move are normal while a pass runs, so they count as
  // faults only at depth 0.
  const bool settled = o->passDepth_ == 0;
  char where[24];
  for (int layer = 0; layer < OVERLAY_LAYERS; ++layer) {
    std::snprintf(where, sizeof where, "layer %d", layer);
    if (!walk.Slots(o->mapLayers[layer], o->maLayerCount[layer], OVERLAY_LAYER_SIZE, where)) continue;
    for (int i = 0; i < o->maLayerCount[layer]; ++i) {
      const OverlayElement* e = o->mapLayers[layer][i];
      if (!e || !walk.First(e, where, i)) continue;
      if (e->miLayer != layer) fault("layer %d slot %d holds an element of layer %d", layer, i, e->miLayer);
      if (settled && e->removed_) fault("layer %d slot %d holds an element removed after its pass", layer, i);
      if (settled && e->pendingLayer_ >= 0) fault("layer %d slot %d waits to move after its pass", layer, i);
    }
  }
  if (walk.Slots(o->mapPreload, o->mnPreloadCount, OVERLAY_LIST_SIZE, "preload"))
    for (int i = 0; i < o->mnPreloadCount; ++i)
      if (o->mapPreload[i]) walk.First(o->mapPreload[i], "preload", i);
  if (walk.Slots(o->mapStreamed, o->mnStreamedCount, OVERLAY_LIST_SIZE, "streamed"))
    for (int i = 0; i < o->mnStreamedCount; ++i) {
      // This works only after the layers have been walked, as it looks up where each element was
      // found. The rfind from position 0 is a prefix test: "layer 3 slot 7" passes, "preload slot
      // 4" does not.
      auto in = walk.seen.find(o->mapStreamed[i]);
      if (o->mapStreamed[i] && (in == walk.seen.end() || in->second.rfind("layer", 0) != 0))
        fault("streamed slot %d holds %p, in no layer", i, static_cast<const void*>(o->mapStreamed[i]));
    }
  const struct {
    ButtonElement* const* slots;
    int count, size;
    const char* where;
  } arrays[] = {{o->mapButtons, o->miButtonCount, OVERLAY_BUTTONS, "buttons"},
                {o->mapSystemButtons, o->miSystemButtonCount, OVERLAY_SYSTEM_BUTTONS, "system buttons"}};
  for (const auto& a : arrays) {
    if (!walk.Slots(a.slots, a.count, a.size, a.where)) continue;
    for (int i = 0; i < a.count; ++i) {
      const ButtonElement* b = a.slots[i];
      if (!b || !walk.First(b, a.where, i)) continue;
      if (settled && b->removed_) fault("%s slot %d holds a button removed after its pass", a.where, i);
    }
  }
  if (settled && (o->removalsPending_ || o->movesPending_)) fault("has removals or moves waiting with no pass running");
  return fault.Count() == 0;
}

// An element whose layer or the streamed list is full waits in the list for a
// later update, so that no element is lost while it holds a texture.
bool Overlay::IsPreloadFinished() {
  if (mnPreloadCount == 0) return true;
  // A script the texture-ready callback runs may ask again: the walk that
  // runs answers for both.
  if (preloadPass_) return false;
  preloadPass_ = true;
  bool all = true;
  // Backwards, so that the last entry, which fills the slot of a filed element, has already been
  // examined. One that a callback appended meanwhile may be passed over and waits for the next
  // walk.
  for (int i = int(mnPreloadCount) - 1; i >= 0; --i) {
    OverlayElement* e = mapPreload[i];
    if (e->removed_) continue;
    if (!e->IsReady()) {
      all = false;
      continue;
    }
    // Tested before the callback and again after it, because the script may itself add elements: a
    // layer with 63 of its 64 slots taken can be full when the call returns. The element then
    // stays in the list, and the callback runs for it again on a later walk.
    auto hasRoom = [this, e] {
      const int layer = e->miLayer;
      return layer >= 0 && layer < OVERLAY_LAYERS && maLayerCount[layer] < OVERLAY_LAYER_SIZE &&
             mnStreamedCount < OVERLAY_LIST_SIZE;
    };
    if (!hasRoom()) {
      all = false;
      continue;
    }
    if (mpTextureReadyCB) {
      VM::VarType arg;
      VM::SetTable(&arg, e->GetTarnikTable());
      DScriptMgr::CallWith(mpTextureReadyCB, &arg, 1);
      // The script may have removed this very element; with preloadPass_ set it was only marked,
      // so the pointer is still valid here.
      if (e->removed_) continue;
      if (!hasRoom()) {
        all = false;
        continue;
      }
    }
    // The room was checked just before, so neither this store nor AddElement can fail, and the
    // element enters the streamed list and its layer together.
    mapStreamed[mnStreamedCount++] = e;
    AddElement(e);
    mapPreload[i] = mapPreload[--mnPreloadCount];
    mapPreload[mnPreloadCount] = nullptr;
  }
  preloadPass_ = false;
  // Elements that scripts removed during the walk are deleted only now, when no loop depends on
  // the positions in the list.
  for (int i = int(mnPreloadCount) - 1; i >= 0; --i) {
    OverlayElement* e = mapPreload[i];
    if (!e->removed_) continue;
    mapPreload[i] = mapPreload[--mnPreloadCount];
    mapPreload[mnPreloadCount] = nullptr;
    delete e;
  }
  // The count is needed as well as the flag, since a callback may have added elements that the
  // walk did not examine.
  return all && mnPreloadCount == 0;
}

bool Overlay::IsDynArrayCleared() {
  // The elements must be stepped for their unloading to come about, so each call advances layers 0
  // to 7 by a fixed 0.01 and then looks at the streamed list, which UnloadedStreamCB shortens. A
  // caller can repeat this until it answers true.
  UpdateLayers(0, OVERLAY_NORMAL_LAYERS - 1, nullptr, framePaused_, 0.01f);
  return mnStreamedCount == 0;
}

namespace {

// "overlay:addrollerscore (global/scripts/globals.ds:176: in function 'f')".
void SayMaker(const OverlayElement* e, std::string* text) {
  const std::string call =
      e->mpMadeBy ? std::string("overlay:") + e->mpMadeBy : std::string("an element of the game's own");
  char made[256];
  OverlayLeftWait_SayMade(call.c_str(), e->macMadeAt, made, sizeof made);
  if (!text->empty()) *text += "; ";
  *text += made;
}

// Calls f with each element of the kind.
template <class F>
void ForEachHolder(const Overlay& o, int left, F f) {
  // Three cases: the streamed kind gives the streamed list alone; the streams kind gives the
  // elements of the layers and of the preload list that hold stream entries; any other kind gives
  // the whole preload list. Elements already marked as removed are left out.
  if (left == OVERLAY_LEFT_STREAMED) {
    for (int i = 0; i < o.mnStreamedCount; ++i)
      if (OverlayElement* e = o.mapStreamed[i]; !e->removed_) f(e);
    return;
  }
  const bool streams = left == OVERLAY_LEFT_STREAMS;
  if (streams)
    for (int layer = 0; layer < OVERLAY_LAYERS; ++layer)
      for (int i = 0; i < o.maLayerCount[layer]; ++i)
        if (OverlayElement* e = o.mapLayers[layer][i]; !e->removed_ && e->HoldsStreamEntries()) f(e);
  for (int i = 0; i < o.mnPreloadCount; ++i)
    if (OverlayElement* e = o.mapPreload[i]; !e->removed_ && (!streams || e->HoldsStreamEntries())) f(e);
}

}  // namespace

int Overlay::Holders(int left, char* out, size_t size) const {
  std::string text;
  int count = 0;
  ForEachHolder(*this, left, [&](OverlayElement* e) {
    SayMaker(e, &text);
    ++count;
  });
  // The text is cut to the buffer's size, but the count returned covers every holder; with a size
  // of 0 nothing is written.
  if (size) std::snprintf(out, size, "%s", text.c_str());
  return count;
}

void Overlay::ReleaseHolders(int left) {
  // Deleting one takes it out of its layer or list: they are gathered first.
  std::vector<OverlayElement*> held;
  ForEachHolder(*this, left, [&](OverlayElement* e) { held.push_back(e); });
  // The preload list is tried first, because a waiting element already names a layer in miLayer
  // without being in it. During a pass or a preload walk the elements are only marked and go when
  // it ends.
  for (OverlayElement* e : held)
    if (!RemovePreloadElement(e)) RemoveElement(e);
}

// ---- States and pause --------------------------------------------------------------------------

void Overlay::StartBadStreaming() {
  // A second call must not save state 3 itself, or EndBadStreaming would return the overlay to
  // idling.
  if (miState == OVERLAY_STATE_BAD_STREAMING) return;
  streamSavedState_ = miState;
  miState = OVERLAY_STATE_BAD_STREAMING;
}

// The mode machine goes back to the state that streaming interrupted; so does
// the overlay, so that a menu that was up stays up.
void Overlay::EndBadStreaming() {
  // If a requested state has replaced the idle one meanwhile, that newer state stands and the
  // saved one is not used.
  if (miState == OVERLAY_STATE_BAD_STREAMING) miState = streamSavedState_;
}

int Overlay::IsGameLock() { return miState == OVERLAY_STATE_GAME_LOCK ? 1 : 0; }

int Overlay::IsPaused() {
  if (miState == OVERLAY_STATE_GAME_LOCK) return 1;
  // The first case that applies decides alone: a menu that does not pause the game answers 0 even
  // over a full-screen movie or a cutscene whose paused bit is set.
  if (miState == OVERLAY_STATE_MENU || miState == OVERLAY_STATE_PROFILE_LOAD) return mnPauseGame ? 1 : 0;
  if (mpMovie && !mnMovieWindowed) return mnPauseGame ? 1 : 0;
  return mnCutsceneFlags & OVERLAY_CUTSCENE_PAUSED ? 1 : 0;
}

int Overlay::IsSoundPaused() { return int(mnPauseSound); }

// Conditions nest: raised twice and lowered once, the count is 1 and the condition still holds.
void Overlay::SetSystemCondition(int on) { miSystemConditionCount += on ? 1 : -1; }

// ---- Render --------------------------------------------------------------------------------------

void Overlay::Render() {
  if (mpMovie && !mnMovieWindowed) {
    // A full-screen movie takes the whole picture, but for a system screen.
    if (miSystemConditionCount < 1 && !mnSaveState) {
      // After a failed read neither the movie nor its subtitles are queued, so this frame gets
      // nothing from the overlay.
      if (!MovieReadFailed()) {
        RenderObj_AddCB(13, 0, RenderMovieCB, this, nullptr);
        QueueSubtitles();
      }
    } else {
      RenderObj_AddCB(16, 4, RenderSystemElementsCB, this, nullptr);
    }
    return;
  }
  if (miSystemConditionCount < 1 && mnElementsEnabled) RenderObj_AddCB(12, 4, RenderScreenEffectsCB, this, nullptr);
  if (mnElementsVisible) {
    // The save state shows the system layers without a system condition, and the normal layers are
    // still queued beside them when they are enabled.
    if (miSystemConditionCount > 0 || mnSaveState) RenderObj_AddCB(16, 4, RenderSystemElementsCB, this, nullptr);
    if (mnElementsEnabled) RenderObj_AddCB(13, 4, RenderElementsCB, this, nullptr);
  }
  if (mpUnderwater) UnderwaterEffect::Render();
  RenderObj_AddCB(13, 0, RenderCutsceneCB, this, nullptr);
  QueueSubtitles();
  if (mIris.state != 0) RenderObj_AddCB(15, 4, RenderIrisCB, this, nullptr);
  if (mnLoadingIconEnabled) RenderObj_AddCB(15, 4, RenderLoadingIconCB, this, nullptr);
  if (mnPromptIconEnabled) RenderObj_AddCB(15, 4, RenderPromptIconCB, this, nullptr);
  if (mfFadeAlpha > 0) RenderObj_AddCB(13, 4, RenderFadeCB, this, nullptr);
  if (mfHBMBanIconAlpha > 0 && mnElementsEnabled) RenderObj_AddCB(16, 0, RenderHBMBanIconCB, this, nullptr);
  // Under a system condition the cursors are drawn only if there is a system button to point at.
  if (mpOverlayDesc && (miSystemConditionCount < 1 || miSystemButtonCount > 0))
    RenderObj_AddCB(16, 4, RenderCursorsCB, this, nullptr);
}

namespace {

void DrawElement(OverlayElement* e) {
  // Blending and texturing are switched on for each element and off again after it, so every
  // element starts from the same two settings whatever the one before it did.
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  e->RenderElement();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

}  // namespace

// A windowed movie sits between the layers, after the one it names.
void Overlay::RenderElementsCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  GL_PushOrtho();
  for (int layer = 0; layer < OVERLAY_NORMAL_LAYERS; ++layer) {
    for (int i = 0; i < o->maLayerCount[layer]; ++i) {
      OverlayElement* e = o->mapLayers[layer][i];
      if (!e->IsVisisble()) continue;
      // Without the depth test the order of drawing alone decides what lies on top: higher layers
      // over lower ones, later slots over earlier ones.
      glDisable(GL_DEPTH_TEST);
      DrawElement(e);
      glEnable(GL_DEPTH_TEST);
    }
    // With miMovieLayer 3 the movie covers layers 0 to 3 and lies under 4 to 7. It is drawn
    // outside the overlay's ortho projection, which is popped for it and pushed again for the
    // remaining layers.
    if (o->mpMovie && o->miMovieLayer == layer) {
      GL_PopOrtho();
      o->mpMovie->Render();
      GL_PushOrtho();
    }
  }
  GL_PopOrtho();
}

void Overlay::RenderSystemElementsCB(void* overlay) {
  Overlay* o = static_cast<Overlay*>(overlay);
  GL_PushOrtho();
  // The dark sheet is drawn before the system layers, so it dims the picture below while those
  // elements keep their full brightness. Texturing is off to give a plain black whose opacity is
  // mfDarkenAlpha.
  if (o->mnDarkenFrame) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glColor4f(0, 0, 0, o->mfDarkenAlpha);
    RenderPiece(0, 0, ORTHO_W, ORTHO_H, 0);
    glDisable(GL_BLEND);
  }
  for (int layer = OVERLAY_NORMAL_LAYERS; layer < OVERLAY_LAYERS; ++layer)
    for (int i = 0; i < o->maLayerCount[layer]; ++i)
      if (o->mapLayers[layer][i]->IsVisisble()) DrawElement(o->mapLayers[layer][i]);
  GL_PopOrtho();
}

void Overlay::RenderPiece(float x, float y, float width, float height, float angle) {
  float px[4], py[4];
  if (angle == 0.0f) {
    // The corners go in triangle-strip order: (x, y), (x + width, y), (x, y + height), (x + width,
    // y + height). The turned case fills the same order through kTurns.
    px[0] = px[2] = x;
    px[1] = px[3] = x + width;
    py[0] = py[1] = y;
    py[2] = py[3] = y + height;
  } else {
    // The corners lie at 45 degrees plus the angle about the centre.
    const float cx = x + width / 2, cy = y + height / 2, r = std::hypot(width, height) / 2;
    const float quarter = 1.5707963f, eighth = 0.78539816f;
    static const float kTurns[4] = {2, 3, 1, 0};  // (-, -), (+, -), (-, +), (+, +)
    for (int k = 0; k < 4; ++k) {
      // For a 40 by 40 piece, r is about 28.28. At a tiny angle, corner 0 lies at 45 + 2 * 90 =
      // 225 degrees, which is about (cx - 20, cy - 20), the corner the unturned case puts first,
      // so a turn starts without a jump.
      const float a = eighth + angle + kTurns[k] * quarter;
      px[k] = cx + r * std::cos(a);
      py[k] = cy + r * std::sin(a);
    }
  }
  // V runs against y: it is 1 along the edge at y and 0 along the edge at y + height.
  static const float kU[4] = {0, 1, 0, 1}, kV[4] = {1, 1, 0, 0};
  glBegin(GL_TRIANGLE_STRIP);
  for (int k = 0; k < 4; ++k) {
    glTexCoord2f(kU[k], kV[k]);
    glVertex3f(px[k], py[k], 0.0f);
  }
  glEnd();
}
