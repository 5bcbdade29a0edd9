// The overlay: the one 2D screen layer of the game. It owns every overlay
// element in eleven layers (0-7 drawn in the normal pass, 8-10 the system
// layers drawn while a system condition or the save state is up), the pointer
// buttons in two arrays, the streamed-texture lists, and a small state machine
// whose states run script menus, save and load script tables and lock the
// game while a movie plays in borrowed memory.
//
// The mode machine creates it, updates it once a frame before its own state,
// queues its drawing and asks IsPaused whether the world stands still. Scripts
// reach it through the global "overlay" (OverlayScript.h). Main thread only.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "overlay/OverlayLeftWait.h"
#include "script/VM.h"
#include "sdk/Types.h"

class ButtonElement;
class CMovie;
struct EffectDesc;
struct OverlayDesc;
class OverlayElement;
class TexRomStr;
class UnderwaterEffect;
struct Heap;
struct Input;

enum : int {
  OVERLAY_STATE_START = 0,
  OVERLAY_STATE_NORMAL = 1,
  OVERLAY_STATE_MENU = 2,
  OVERLAY_STATE_BAD_STREAMING = 3,
  OVERLAY_STATE_PROFILE_LOAD = 4,
  OVERLAY_STATE_TABLE_SAVE = 5,
  OVERLAY_STATE_TABLE_LOAD = 6,
  OVERLAY_STATE_TABLE_RELOAD = 7,
  OVERLAY_STATE_BOOT_CHECK = 8,
  OVERLAY_STATE_GAME_LOCK = 9,
};

enum : int {
  OVERLAY_LAYERS = 11,
  OVERLAY_NORMAL_LAYERS = 8,  // layers 8 and up are the system layers
  OVERLAY_LAYER_SIZE = 64,
  OVERLAY_LIST_SIZE = 256,  // the preload and the streamed list
  OVERLAY_BUTTONS = 32,
  OVERLAY_SYSTEM_BUTTONS = 2,
  OVERLAY_CHANNELS = 4,
  OVERLAY_EFFECT_RECORDS = 16,
};

// Bits of the cutscene flags.
enum : u8 {
  OVERLAY_CUTSCENE_SKIP_PROMPT = 0x1,
  OVERLAY_CUTSCENE_PAUSED = 0x2,
  OVERLAY_CUTSCENE_DARKEN_LOCKED = 0x4,
  OVERLAY_CUTSCENE_CENTRE_MESSAGE = 0x8,
};

enum : int { OVERLAY_MOVIE_NAME = 256 };  // bytes of a kept movie file name

enum : int {
  OVERLAY_FUNCTION_STACK = 8,  // script functions a menu may push
  OVERLAY_PROFILE_NAME = 16,   // UTF-16 units of a profile name, the terminator included
};

enum : u32 {
  OVERLAY_ID = 0xB9FF3CBE,           // "overlay": the descriptor type and record, and the script global
  OVERLAY_EFFECT_TYPE = 0xB66091F2,  // "effect"
  OVERLAY_MOVIE_HEAP_SIZE = 0x380000,
};

// The iris that closes onto a freeze frame and opens again.
struct OverlayIris {
  u32 state;  // 0 idle, 1 opening, 2 opened, 3 closing, 4 closed
  f32 time;
  u32 texture;
  VM::VMObject* callback;
  f32 speed;
  f32 t;

  // Moves t towards 1 and ends the movement there.
  void Update(float dt);
  // The mask at progress f: 0 uncovers the screen, 1 closes it to a point.
  void Render(float f);
  static void RenderCB(void* overlay);
  // Queues the pending callback (no arguments) and lets it go.
  void QueueCallback();
};

// The last frame, copied when an iris starts closing and shown under its mask
// while it closes.
struct FreezeFrameBuffer {
  u32 texture;  // 0 until the first overlay makes it
  u32 state;    // 0 none, 1 captured and in use, 2 released by a finished close
  u8* pixels;   // ORTHO_SD_W x ORTHO_SD_H x 4 bytes, 32-byte aligned
  // The freeze texture over the whole screen.
  static void Render();
};
extern FreezeFrameBuffer gFreezeFrameBuffer;

// One controller channel's pointer cursor.
struct OverlayCursor {
  s8 offscreenCount;
  u8 offscreenReported;
  s8 on2D;
  u8 changed2D;
  f32 x, y;
  f32 alpha;
  s8 on3D;  // only the first channel's pair is used
  u8 changed3D;
};

class Overlay {
 public:
  MEM_CLASS_ALLOC

  // Null while there is no overlay; readers treat that as no overlay.
  static Overlay* mpOverlay;

  // The 3D mode's settings, which the scripts set and the render manager's
  // stereo path reads.
  static u8 bis3dEffectEnabled;
  static u8 bIsHalfToningEnabled;
  static float vColorScheme;
  static float vCameraDistance;
  static float vFrustumSkewValue;

  // A bare record with every field at its start value and nothing made;
  // Create builds the whole overlay.
  Overlay() = default;
  explicit Overlay(int (*pausedQuery)());
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Makes the overlay when there is none; the query answers whether the mode
  // machine is in its pause state.
  static void Create(int (*pausedQuery)());
  static void Destroy();
  // A method for the "overlay" class asked for by a module before the class
  // table exists: four wait at most (0 when the list is full); each update
  // registers the newest with RegisterDFun, which builds the table when
  // needed.
  static int AddDFun(const char* shortName, const char* longName, int nargs, VM::NativeFn fn, void* userData);
  static void RegisterDFun(const char* shortName, const char* longName, int nargs, VM::NativeFn fn, void* userData);
  void Update(float dt) { Update(dt, dt); }
  // waitDt is the step the game's waits count: what ends in a script's
  // callback runs on it (the screen's fade, the iris, the movie, the
  // elements and their effects, the cursor's glide, the step functions of a
  // menu and of the game lock, the game lock's waits),
  // the rest of the overlay (the screen effects' ramps, the icons' clock) on
  // dt. The game gives the unscaled step there while its time is frozen, so
  // that what a script waits on comes all the same.
  void Update(float dt, float waitDt);
  // Queues the overlay's drawing.
  void Render();

  // ---- Elements and buttons ------------------------------------------------------
  // Files a new element in the layer its layer field names, or in the
  // preload list; a new button in the normal or the system array. 0 when
  // there is no room (or no such layer): the caller keeps nothing.
  int AddElement(OverlayElement* element);
  int AddPreloadElement(OverlayElement* element);
  int AddButton(ButtonElement* button, int system);
  // Deletes the element when the layer its layer field names holds it;
  // otherwise leaves it alone.
  void RemoveElement(OverlayElement* element);
  // Deletes an element still waiting in the preload list (whose texture may
  // never come) and answers 1; 0 when the list does not hold it.
  int RemovePreloadElement(OverlayElement* element);
  // Moves the element from its layer to another and answers 1; 0 (nothing
  // moved) when the element is not in its layer or the target is full. The
  // caller stores the new layer.
  int ChangeLayer(OverlayElement* element, int layer);
  void RemoveButtonElement(ButtonElement* button);
  // Every element of the layers and every button, their effects cleared.
  void RemoveAllElements();
  // A streamed-texture element's unload callback: out of the streamed list.
  static void UnloadedStreamCB(OverlayElement* element);
  // Files each waiting element whose texture is ready; true when none waits.
  bool IsPreloadFinished();
  // One update of layers 0-7 without input; true once the streamed list is
  // empty.
  bool IsDynArrayCleared();
  // The elements of one kind a change of the game's state may wait on
  // (OverlayLeftWait.h): how many, and in `out` each one's creator and the
  // script's place that made it, for a line that names what holds the wait.
  int Holders(int left, char* out, size_t size) const;
  // Deletes each of them, and their textures with them.
  void ReleaseHolders(int left);

  // ---- States and pause ------------------------------------------------------------
  // Streaming lags: the overlay idles until it catches up, then returns to
  // the state it had.
  void StartBadStreaming();
  void EndBadStreaming();
  int IsGameLock();
  // Whether the world is to stand still: the game lock, a menu that pauses
  // the game, a full-screen movie that does, a paused cutscene.
  int IsPaused();
  int IsSoundPaused();
  // 1 raises the system-condition count, 0 lowers it; it is not clamped.
  void SetSystemCondition(int on);
  // A movie exists and is not windowed.
  int IsMoviePlaying();

  // The quad of the overlay's pictures: (x, y)-(x + width, y + height), or
  // that square turned by angle (radians) about its centre.
  static void RenderPiece(float x, float y, float width, float height, float angle);
  // The element passes: layers 0-7 in bin 13, the system layers in bin 16.
  static void RenderElementsCB(void* overlay);
  static void RenderSystemElementsCB(void* overlay);
  // The other pictures, each queued in its bin by Render.
  static void RenderMovieCB(void* overlay);
  static void RenderScreenEffectsCB(void* overlay);
  static void RenderCutsceneCB(void* overlay);
  static void RenderIrisCB(void* overlay);
  static void RenderTitleBackgroundCB(void* overlay);
  static void RenderTitleCenterCB(void* overlay);
  static void RenderLoadingIconCB(void* overlay);
  static void RenderPromptIconCB(void* overlay);
  static void RenderFadeCB(void* overlay);
  static void RenderHBMBanIconCB(void* overlay);
  static void RenderCursorsCB(void* overlay);

  // Each releases its title texture when there is one.
  void DeleteTexTop();
  void DeleteTexBottom();
  void DeleteTexCenter();

  // The 2D and 3D cursor switches of the player's (1 to 4) remote channel.
  int GetCursorEnable(int player);
  int Get3DCursorEnable(int player);
  // Style 0 is the normal pointer; an off cursor keeps style -1.
  void SetCursorEnable(int player, int on, int style);
  // The player's cursor position, in screen units; -1, -1 for a player
  // without a channel.
  void GetCursorPos(float* x, float* y, int player);
  // The cursor of the player's channel; null outside players 1 to 4 or
  // without a channel.
  OverlayCursor* PlayerCursor(int player);

  // Runs a script function as the user's menu (state 2): 0 when a menu or
  // user function already runs. The second form finds a global function by
  // its CRC-32 name.
  int RunUser(VM::VMObject* function, int pauseGame, int pauseSound, int player, int passPlayer);
  int RunUser(int nameCrc, int pauseGame, int pauseSound, int player, int passPlayer);
  // Whether RunUser would refuse now, and in `out` what keeps the menu up
  // (its step a script pushed, the texture-ready callback it waits on), for
  // a line that names what holds a function the game could not run (empty
  // when nothing does).
  bool SayMenuHeld(char* out, size_t size) const;
  // Ends the user function (after calling function, when given) and asks
  // for the normal state next update; a game lock asked or running goes on
  // to its own end, which leaves the overlay in the normal state.
  void ExitRunUser(VM::VMObject* function);
  // Whether a game lock is asked for or holds the overlay.
  bool GameLockAskedOrHeld() const;
  // Whether a script's call may not be made now, as a game lock asked or
  // running would be cut by it; if so, said at the script's place.
  bool RefusedByGameLock(const char* call) const;
  // What the game lock made in its heap (a full-screen movie) goes, then the
  // heap is forgotten: at the lock's own end the movie ends with its
  // callback; at the program's end (callBack false) it is deleted unheard,
  // before the city memory under it is freed.
  void GiveBackLockHeap(bool callBack);
  // Starts streaming the home-button ban icon on the first call; 1 once it
  // has loaded.
  int LoadHBMBanIcon(int textureId);
  void FreeHBMBanIcon();
  // 1 pauses the overlay's movies, 0 resumes them.
  void PauseMovie(int pause);

  // Adds a table file's profile name to the list the table-reload command
  // made; nothing when there is no list or it is full. A longer name is cut.
  void SetTableProfileName(const unsigned short* name);
  // Places the 3D cursor's entity (a glide moves its slot by dt first).
  static void Set3DCursorPos(Overlay* overlay, float dt);
  // The 3D cursor's world matrix at a camera-space position: turned by the
  // descriptor's angles when any is above 0.
  static void Cursor3DMatrix(const OverlayDesc* desc, const V_t& position, Mtx_t* out);
  // The menu's function stack: a push is locked (0 when the stack is full),
  // a pop unlocked.
  int PushFunction(VM::VMObject* function);
  void PopFunction();
  void ClearFunctions();
  // A zeroed table buffer of the size, in place of the one held: 0 (and no
  // buffer) when the size is none the heap can give.
  int NewTableBuffer(int size);
  // Frees the buffer when the overlay made it; one a caller gave is only
  // forgotten.
  void FreeTableBuffer();
  void FreeProfileNames();

  // ---- Fades, iris, letterbox and screen effects ----------------------------------------
  void SetFadeColor(float r, float g, float b);
  void SetFadeAmount(float alpha, float r, float g, float b);
  // The colour from the descriptor's fading colour.
  void SetFadeAmount(float alpha);
  void EnableDarkenFrame(int on, float alpha);
  void SetCutsceneRenderBar(float amount);
  // Replaces the cutscene flags but for the paused bit, which stays.
  void SetCutsceneRenderFlag(int flags);
  void SetCutscenePaused(int on);
  // The script's fades: a fade-out from the alpha it has to black, a fade-in
  // from the descriptor's colour; the fade-in callback is kept locked.
  void StartFadeOut(float time);
  // The rate of a fade towards black (direction 1) or back (-1) over time
  // seconds. A time of 0, below 0 or NaN ends the fade, in its direction, at
  // the next update; an infinite one gives rate 0, a fade that lasts.
  static float FadeRate(float direction, float time);
  void StartFadeIn(float time, VM::VMObject* callback);
  void SetFadeOutCallback(VM::VMObject* callback);
  // Both fading textures, 0 naming the default one; nothing while either is
  // held.
  void LoadFadingTextures(u32 first, u32 second);
  void FreeFadingTextures();
  void IrisOpen(float time, u32 texture, VM::VMObject* callback);
  // Ignored while the iris closes.
  void IrisClose(float time, u32 texture, VM::VMObject* callback);
  // The freeze frame's texture over its pixel buffer (made once, bound anew).
  void CreateFreezeTexture();
  // Whether the letterbox and the cutscene prompts are drawn this frame.
  bool CutsceneBarsShown() const;
  // The strengths of the effect records move towards their destinations.
  void UpdateScreenEffects(float dt);
  // The effect record whose identifier is the name's; null when none.
  EffectDesc* FindEffect(u32 nameId);

  // ---- Descriptor, prompts, movies -------------------------------------------------
  // The descriptor, looked up (and the subtitle placement made) when it is
  // not known yet; null until it exists.
  OverlayDesc* SafeDesc();
  // The subtitle box from the descriptor.
  void ComputeSubtitlePlacement();
  // Queues the title background and centre of the title.
  // bandsOverFade draws the bands above the fade, as the centre always is:
  // the title then stands still while its world loads and fades in.
  void RenderTitle(unsigned int titleId, int bandsOverFade = 0);
  void RenderLoadingIcon(float t);
  void RenderPressToContinue();
  void FreeContinuePrompt();
  // Queues the HUD function of a mode when the mode changes.
  static void SetHUD(int mode, int value);
  // The subtitle box from fractions of the screen and an alignment id.
  void SetSubtitlePlacement(float x, float y, float width, u32 alignId);
  // The continue prompt text's alpha at the overlay's time (which restarts
  // once a blink is over).
  float ContinueTextAlpha();
  // Starts the movie the movie fields describe.
  void PlayMovie();
  // Keeps the callback locked while it is held.
  void SetMovieEndCallback(VM::VMObject* callback);
  // Keeps a copy of the name; 0 (and no name) when it does not fit.
  int SetMovieFile(const char* file);
  // The current state, 0 without an overlay; state 9 is the game lock, while
  // the overlay borrows streaming memory.
  static int CurrentState() { return mpOverlay ? mpOverlay->miState : 0; }

  // ---- The record ------------------------------------------------------------------
  u32 mnEffectCount = 0;  // "effect" records found
  int (*mpfPausedQuery)() = nullptr;
  u8 mnPauseEnabled = 1;
  u8 mnPauseGame = 0;  // a menu's answer to whether the game pauses
  u8 mnElementsEnabled = 1;
  u8 mnDarkenFrame = 0;
  u8 mnCutsceneFlags = 0;
  u32 mnPauseSound = 0;
  u32 mnUserFunctionRunning = 0;
  f32 mfDarkenAlpha = 0;
  // Called with each element whose streamed texture became ready; locked.
  VM::VMObject* mpTextureReadyCB = nullptr;
  void* mpOverlayDesc = nullptr;
  u32 mnElementsVisible = 1;
  int miState = OVERLAY_STATE_START;
  int miPrevState = OVERLAY_STATE_START;
  int miRequestedState = -1;
  // The saved-table bytes the table files hold (null when none).
  u32 mvSavedTableSize = 0;
  u8* mpSavedTable = nullptr;
  // Above 0 while a system condition is up; the game state is not idle then.
  int miSystemConditionCount = 0;
  u32 mnSystemConditionChanged = 0;
  TexRomStr* mpTexTop = nullptr;
  TexRomStr* mpTexBottom = nullptr;
  TexRomStr* mpTexCenter = nullptr;
  f32 mfFadeAlpha = 0;
  f32 mfFadeRate = 0;
  // The ban icon's opacity (0 to 1), written by the home-button menu while
  // the icon shows.
  float mfHBMBanIconAlpha = 0;
  OverlayIris mIris = {};
  UnderwaterEffect* mpUnderwater = nullptr;
  u32 mnLoadingIconEnabled = 0;
  u32 mnPromptIconEnabled = 0;
  f32 mfTime = 0;
  int miActivePlayer = 1;
  OverlayElement* mapPreload[OVERLAY_LIST_SIZE] = {};
  u16 mnPreloadCount = 0;
  OverlayElement* mapStreamed[OVERLAY_LIST_SIZE] = {};
  u16 mnStreamedCount = 0;
  OverlayElement* mapLayers[OVERLAY_LAYERS][OVERLAY_LAYER_SIZE] = {};
  int maLayerCount[OVERLAY_LAYERS] = {};
  ButtonElement* mapButtons[OVERLAY_BUTTONS] = {};
  int miButtonCount = 0;
  ButtonElement* mapSystemButtons[OVERLAY_SYSTEM_BUTTONS] = {};
  int miSystemButtonCount = 0;
  u8 mnSaveState = 0;
  s8 mnCursorStyle = -1;  // -1 until the cursors are set up
  OverlayCursor maCursor[OVERLAY_CHANNELS] = {};
  u32 mnUserBits = 0;
  f32 mfInteractTextYOffset = 0;  // kept for the scripts; nothing draws by it
  void* mapEffectRecords[OVERLAY_EFFECT_RECORDS] = {};
  f32 mfMotionBlur = 0;
  CMovie* mpMovie = nullptr;
  u8 mnMovieWindowed = 0;
  CMovie* mpMovie2 = nullptr;
  int miMovieLayer = 0;  // a windowed movie is drawn after this layer
  Heap* mpMovieHeap = nullptr;

  // Fades.
  f32 mfFadeRed = 0, mfFadeBlue = 0, mfFadeGreen = 0;
  f32 mfFadeHoldTime = 0;
  u32 mnFadeActive = 0;  // a scripted fade runs
  VM::VMObject* mpFadeOutCB = nullptr;
  VM::VMObject* mpFadeInCB = nullptr;
  TexRomStr* mapFadingTex[2] = {};
  char macFadingMadeAt[128] = "";  // the script's place that loaded them, for a wait they hold
  f32 mfCutsceneBarAmount = 0;

  // Subtitle box in screen units and its alignment flag.
  f32 mfSubtitleY = 0, mfSubtitleX = 0, mfSubtitleWidth = 0;
  u32 mnSubtitleAlign = 1;

  // Title, prompts and icons.
  f32 mfTitleCenterAlpha = 1;
  u32 mnTitleId = 0;
  u32 mnTitleBackgroundEnabled = 0;
  u32 mnTitleCenterEnabled = 0;
  u8 mnContinueRequested = 0;
  TexRomStr* mpPromptTex = nullptr;
  u32 mnHBMBanIconId = 0;
  TexRomStr* mpHBMBanIcon = nullptr;
  int miHUDMode = 0;

  // The movie to play and where.
  VM::VMObject* mpMovieEndCB = nullptr;  // locked while held
  u32 mnMovieSubtitleId = 0;
  char macMovieFile[OVERLAY_MOVIE_NAME] = {};
  f32 mfMovieWidth = 0, mfMovieHeight = 0, mfMovieX = 0, mfMovieY = 0;
  f32 mfMovieFifth = 0;  // passed to the placed movie
  int miMovieAnchor = 0;
  // The game lock's heap (state 9), null while there is none.
  Heap* mpGameLockHeap = nullptr;
  bool movieInLockHeap_ = false;  // mpMovie was made in mpGameLockHeap

  // Menu and save/load states (OverlayMenu.cpp). Every script object held
  // here is locked while it is held.
  u8 mnSubStep = 0;
  VM::VMObject* mapFunctionStack[OVERLAY_FUNCTION_STACK] = {};
  int miFunctionCount = 0;
  u32 mnTableName = 0;  // CRC-32 name of the global saved or loaded
  VM::VMObject* mpResultCB = nullptr;
  int miSaveAttempts = 0;
  u16 (*mpProfileNames)[OVERLAY_PROFILE_NAME] = nullptr;
  int miProfileNameCapacity = 0;
  int miProfileNameCount = 0;
  int miProfileNameBuffers = 0;  // buffers the list was made with
  u32 mnProfileLoadMode = 0xB9DC3D0C;
  u8 mnGameLockSubStep = 0;
  u32 mnLockSize = 0;
  u32 mnLockArgument = 0;
  u32 mnLockFlags = 0;
  int miWaitCount = 0;
  VM::VMObject* mpLockEntryFn = nullptr;
  VM::VMObject* mpLockExitFn = nullptr;
  f32 mfLockTime = 0;
  OverlayLeftWait lockLeftWait_ = {};  // the lock's end waiting for the elements' textures
  DScriptWait lockStartWait_ = {};     // the lock's start waiting for the game to pause
  char macLockMadeAt[128] = "";        // the script's place that asked for the lock

  // Cursors shared by the channels (OverlayCursors.cpp).
  f32 mfCursorSize = 0;
  f32 maCursorColour[OVERLAY_CHANNELS][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  VM::VMObject* mpOffscreenCB = nullptr;
  u32 mnMoveActive = 0;
  int miMoveIndex = 0;
  f32 mfMoveDuration = 0, mfMoveElapsed = 0;
  f32 mfMoveVelX = 0, mfMoveVelY = 0;
  VM::VMObject* mpMoveEndCB = nullptr;
  f32 mf3DBlend = 0;
  f32 maf3DPos[3] = {};

 private:
  friend bool Overlay_Check(const Overlay* overlay);
  // The elements' update pass over the layers first..last.
  void UpdateLayers(int first, int last, Input* input, int paused, float dt);
  // The normal or the system buttons, for each channel whose cursor is on.
  void UpdateButtons(bool system, float dt);
  // Removals and layer moves asked for while a pass runs wait until it is
  // over.
  void BeginPass() { ++passDepth_; }
  void EndPass();
  void TakeOutOfLayer(int layer, int slot);
  // The element of the slot to the end of the layer, which its own layer
  // then names.
  void MoveToLayer(int from, int slot, int layer);
  void ApplyLayerMoves();
  void DeleteElementAt(int layer, int slot);
  void DeleteButtonAt(ButtonElement** buttons, int* count, int slot);
  Input* ActivePlayerInput();
  // ExitRunUser, leaving the remotes' input alone unless clearInputs.
  void EndRunUser(VM::VMObject* function, bool clearInputs);

  // What other parts of the overlay do: the cursors, the states' own work,
  // the fade, the iris, movies, screen effects and pictures.
  void UpdateCursorMoveTimer(float dt);
  void UpdateCursors(float dt);
  void SetupCursors();
  // The iris moves on waitDt, the screen effects' ramps on dt.
  void UpdateNormalState(float dt, float waitDt);
  // The menu's step function is handed waitDt, the screen effects' ramps dt.
  void UpdateMenu(float dt, float waitDt);
  void UpdateProfileLoad(float dt);
  void UpdateTableSave(float dt);
  void UpdateTableLoad(float dt);
  void UpdateTableReload(float dt);
  void UpdateBootCheck(float dt);
  void UpdateGameLock(float waitDt);
  void GiveUpGameLock(bool streams, bool city);
  void EndGameLock();
  // Menu and cursor pieces.
  void CallTopFunction(Input* input, float dt);
  void ReportResult(bool delayed);
  void ReleaseMenuAndCursors();
  void UpdateFading(float dt);
  void UpdateMovie(float dt);
  void RestartMovieOnError();
  int MovieReadFailed();
  void QueueSubtitles();
  // The movie ended: its slot cleared, the callback run and let go.
  void EndMovie();
  void StartIris(u32 state, float time, u32 texture, VM::VMObject* callback);
  CMovie* NewPlacedMovie();
  CMovie* NewFullScreenMovie(Heap* heap);
  void DeletePromptTexture();

  bool built_ = false;                          // made by Create rather than as a bare record
  int streamSavedState_ = OVERLAY_STATE_START;  // what bad streaming interrupted
  int passDepth_ = 0;
  bool removalsPending_ = false;
  bool movesPending_ = false;
  bool preloadPass_ = false;
  int framePaused_ = 0;      // the pause flag of the last frame update
  bool tableOwned_ = false;  // the table buffer is the overlay's own
  bool runStepped_ = false;  // the user function running has pushed a step, which reads the remotes
};

// Walks the overlay's element and button stores and reports each fault: every
// count within its array and the slots past it empty; each element in exactly
// one slot of one layer, the layer its layer field names, or else waiting in
// the preload list; each streamed element in a layer; each button in exactly
// one slot of the normal and the system arrays; and outside a pass no removal
// or layer move left waiting. True when sound, and for no overlay; reads only.
bool Overlay_Check(const Overlay* overlay);
