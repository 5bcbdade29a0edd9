// The in-game cutscene manager: plays cutscenes with the world's own objects
// and is the source of the game's camera.
//
// One cutscene plays at a time. It waits for its actors (and, with a fade
// before the start, for black), runs until it is stopped, skipped or its
// cameras are done, then lets its actors finish and puts the HUD back. A
// cutscene asked to start meanwhile waits in the queue (a later one replaces
// it); one of equal or higher priority also stops the current one.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/Types.h"

struct CamGame;
class ActorComponent;
class CameraComponent;
class CutsceneComponent;

class CutSceneInGameMgr {
 public:
  MEM_CLASS_ALLOC

  enum : u8 {
    STATE_STARTING = 0,
    STATE_RUNNING = 1,
    STATE_IDLE = 2,
    STATE_PAUSED = 3,
    STATE_FADING_OUT = 4,
    STATE_STOPPING = 6,
  };
  static constexpr int kMaxCameras = 20;
  static constexpr int kMaxActors = 20;
  static constexpr u32 GLOBAL_ID = 0x0AFED0AD;  // "cutscene"
  static constexpr int kCollisionLayer = 39;
  // Held this long, the overlay says so.
  static constexpr float kLongHold = 3.0f;

  static void Create();
  static void Destroy();
  static void Start(CutsceneComponent* cutscene);
  static void Update(float dt);
  // Stops the current cutscene, or only `which` when given; skipped is 1
  // when the player or the game cut it short.
  static void Stop(int skipped, CutsceneComponent* which);
  // A cutscene is starting, or one of its cameras is on and active.
  static bool IsPlaying();
  // The camera the game views through; null while there is none.
  static CamGame* GetCamera();
  // The current cutscene's "isweaponsdisabled"; 0 without one.
  static int IsWeaponsDisabled();
  // Tells the overlay what to draw for the cutscene.
  static void PassRenderInfoToOverlay();

  // The camera-collision ray; the physics kit's by default.
  static int (*spRayCast)(const V_t* from, const V_t* to, unsigned int filterInfo, float* fraction);

  static CutSceneInGameMgr* mpMgr;

  CutsceneComponent* mpCurrent = nullptr;
  int mnCameraCount = 0;
  CameraComponent* mapCameras[kMaxCameras] = {};
  int mnActorCount = 0;
  ActorComponent* mapActors[kMaxActors] = {};
  int mnHold = 0;
  int mnSkip = 0;
  int mnBlendOut = 0;
  u8 mnState = STATE_IDLE;
  u8 mnStartRequested = 0;
  f32 mfRunTime = 0;
  f32 mfBlendOutTime = 0;
  f32 mfHoldTime = 0;
  CamGame* mpBlendSource = nullptr;  // what a blend answers
  CamGame* mpSaved = nullptr;        // the camera blended from, in or out
  CamGame* mpOutput = nullptr;       // the active camera, converted
  CamGame* mpGameCamera = nullptr;   // what GetCamera answered last
  int mnActiveCamera = 0;
  u8 manSavedCursors[4] = {};
  CutsceneComponent* mpQueued = nullptr;  // its container locked while it waits
  int mnReplace = 0;
  int mnBlendFrom = 0;    // the saved camera holds the view from before the start
  int mnFadeOutSent = 0;  // the fade-out message of this start went out
  int mnSoundPaused = 0;  // the hold paused every sound: one pause to undo

 private:
  void Begin(CutsceneComponent* c);
  void Bars(float dt);
  void UpdateStarting(float dt);
  void UpdateRunning(float dt);
  void EndBlendOutWhenRun();
  void UpdateStopping(float dt);
  void DropQueued();
  void PauseSoundForHold();
  void ResumeSoundAfterHold();
};
