// The event layer: event systems, projects loaded from our bank format, their
// groups (whose sample data loads and frees on request), categories and event
// instances.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sdk/audio/AudioFormats.h"
#include "sdk/audio/AudioKit.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"

using namespace audiokit;

namespace audiokit {
namespace {

// How fast group data comes off the disc, per second of the time base.
constexpr f64 kDriveBytesPerSecond = 3.0 * 1024 * 1024;

// Group_Step moves a loading group to ready or error, and Group_Free returns it to unloaded. A
// group whose disc is out stays loading, with the reason in its result.
enum GroupState : u8 { GROUP_UNLOADED, GROUP_LOADING, GROUP_READY, GROUP_ERROR };

// Loading state of one group. The cursor is also the record of what must be given back: Group_Free
// drops exactly the references below it.
struct GroupRt {
  u8 state;
  FMOD_RESULT result;
  u32 cursor;  // sample references taken so far, in event order
  f64 budget;  // bytes the drive may still deliver
};

// One WAV of the bank, shared by the groups that refer to it. refs counts the references taken;
// file owns the block, and pcm points into it.
struct SampleRt {
  u8* file;  // the WAV as read, its PCM turned to host order in place
  const s16* pcm;
  u32 frames, rate;
  u16 channels;
  u32 refs;
};

// What the information-only handle presets for the instances fetched after.
struct EventRt {
  u32 sequence;
  bool streamSaid;  // its stream's file was said not on the disc
  f32 volume, pitch;
  FMOD_VECTOR pos, vel;
  s32 remote;
};

// A loaded bank with its running state. It owns the five blocks behind bytes, groups, samples,
// events and itself, which Project_Free releases. The three arrays are indexed like the lists of
// the same name in the view.
struct ProjectObj {
  char file[128];  // the bank's file as given to load, escaped; empty when none was
  u8* bytes;
  FevView view;
  GroupRt* groups;
  SampleRt* samples;
  EventRt* events;
};

// The generation lives outside the object so that it outlasts it: each free advances it, and old
// handles to the slot stop matching.
struct ProjectSlot {
  u32 gen = 1;
  ProjectObj* obj;
};

// start puts an instance in INST_PENDING, where it waits for its data, then it plays, and ends as
// done or error. Idle, done and error instances can be fetched again.
enum InstanceState : u8 { INST_IDLE, INST_PENDING, INST_PLAYING, INST_DONE, INST_ERROR };

// One playing, or playable, copy of an event. voice is meaningful only with voiceGen, since the
// voice may have passed to another sound; stream is an index into the kit's sounds, owned by the
// instance. Both are -1 when there is none.
struct InstanceObj {
  s32 project;
  u32 event;
  u8 state;
  bool paused;
  FMOD_RESULT error;
  s32 voice;
  u32 voiceGen;
  s32 stream;
  f32 volume, pitch;
  FMOD_VECTOR pos, vel;
  s32 remote;
};

struct InstanceSlot {
  u32 gen = 1;
  InstanceObj* obj;
};

ProjectSlot gProjects[kProjects];
InstanceSlot gInstances[kInstances];

// Reads through the project without a check, which holds because Project_Free frees a project's
// instances before the project itself.
const FevEvent& Def(const InstanceObj& in) { return gProjects[in.project].obj->view.events[in.event]; }

// ---- Lookups of handles --------------------------------------------------------

ProjectObj* ProjectOf(const void* h, s32* slot) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(h, KIND_PROJECT, &gen, &i) || i >= u32(kProjects)) return nullptr;
  if (!gProjects[i].obj || gProjects[i].gen != gen) return nullptr;
  *slot = s32(i);
  return gProjects[i].obj;
}

// Group and information handles: {project slot, item} under the project's generation.
ProjectObj* ItemOf(const void* h, Kind kind, s32* slot, u32* item) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(h, kind, &gen, &i)) return nullptr;
  // Undoes the packing in ProjectItem: the index is slot * kProjectItems + item, so item 5 of slot
  // 1 is kProjectItems + 5. Callers still have to test the item against the bank's counts.
  u32 p = i / kProjectItems;
  if (p >= u32(kProjects) || !gProjects[p].obj || (gProjects[p].gen & kGenMask) != gen) return nullptr;
  *slot = s32(p);
  *item = i % kProjectItems;
  return gProjects[p].obj;
}

InstanceObj* InstanceOf(const void* h) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(h, KIND_EVENT, &gen, &i) || i >= u32(kInstances)) return nullptr;
  // A reused or freed slot has a newer generation, so an old event handle finds nothing here, even
  // though the slot may hold a live instance.
  if (!gInstances[i].obj || gInstances[i].gen != gen) return nullptr;
  return gInstances[i].obj;
}

// The preset of an information handle, or null.
EventRt* InfoOf(const void* h, const FevEvent** def = nullptr) {
  s32 slot = -1;
  u32 item = 0;
  ProjectObj* p = ItemOf(h, KIND_EVENTINFO, &slot, &item);
  if (!p || item >= p->view.eventCount) return nullptr;
  if (def) *def = &p->view.events[item];
  return &p->events[item];
}

// The group an event belongs to (its position in the bank).
u32 GroupOfEvent(const ProjectObj& p, u32 event) {
  for (u32 g = 0; g < p.view.groupCount; ++g) {
    const FevGroup& fg = p.view.groups[g];
    // Compares the distance from the first event rather than a computed end, so the sum cannot
    // overflow. With first 10 and count 3, events 10 to 12 match.
    if (event >= fg.firstEvent && event - fg.firstEvent < fg.eventCount) return g;
  }
  return 0xFFFFFFFFu;
}

// The k-th sample reference of a group, in event order; false past the last.
bool GroupSampleRef(const ProjectObj& p, u32 g, u32 k, u32* sample) {
  const FevGroup& fg = p.view.groups[g];
  for (u32 e = fg.firstEvent; e < fg.firstEvent + fg.eventCount; ++e) {
    const FevEvent& ev = p.view.events[e];
    // Streamed events take no part in the numbering, since their data never belongs to the group.
    if (ev.flags & FEV_STREAMED) continue;
    if (k < u32(ev.sampleCount)) {
      *sample = ev.firstSample + k;
      return true;
    }
    // Makes k relative to the next event. With events of 2 and 4 samples, k = 3 becomes 1 and
    // names the second sample of the second event.
    k -= ev.sampleCount;
  }
  return false;
}

// The media path is a plain prefix: no separator is added, so it must end in one if the files need
// it. A result too long for the buffer is cut.
void MediaPath(const char* file, char* out, size_t size) { std::snprintf(out, size, "%s%s", K().mediaPath, file); }

// ---- Sample data -------------------------------------------------------------------

void Sample_Drop(SampleRt& s) {
  // Only the last reference frees the data: with refs at 2 the count falls to 1 and the PCM stays
  // for the other user.
  if (s.refs && --s.refs) return;
  Mem_Free(s.file);
  s = SampleRt();
}

// Reads one WAV, if the drive delivers `*budget` bytes (negative: no limit).
FMOD_RESULT Sample_Load(const ProjectObj& p, u32 index, SampleRt& s, f64* budget) {
  char path[256];
  MediaPath(Fev_String(p.view, p.view.samples[index].file), path, sizeof path);
  s32 entry = DVDConvertPathToEntrynum(path);
  if (entry < 0) {
    char shown[4 * sizeof path];
    std::fprintf(stderr, "audio kit: sample '%s'%s%s%s is not on the disc\n", OS_EscapedInto(path, shown, sizeof shown),
                 p.file[0] ? " of \"" : "", p.file, p.file[0] ? "\"" : "");
    return FMOD_ERR_FILE_NOTFOUND;
  }
  // Tested after the lookup, so a file missing from the disc is a lasting error, while a drive
  // fault is one that Group_Step tries again.
  if (Drive_Faulted()) return FMOD_ERR_DISK_EJECTED;
  DVDFileInfo file;
  if (!DVDFastOpen(entry, &file)) return FMOD_ERR_FILE_NOTFOUND;
  u32 length = file.length;
  // A file is read whole or not at all. Until the budget covers its full length nothing is read
  // and the caller tries again later.
  if (*budget >= 0 && *budget < length) {
    DVDClose(&file);
    return FMOD_ERR_NOTREADY;
  }
  u8* bytes = static_cast<u8*>(Mem_Alloc(length + 1));
  FMOD_RESULT r = bytes ? Disc_Read(&file, bytes, length, 0) : FMOD_ERR_MEMORY;
  DVD_WaitIdle();
  DVDClose(&file);
  WavInfo wav = {};
  if (r == FMOD_OK && !Wav_Parse(bytes, length, length, &wav, path)) r = FMOD_ERR_FORMAT;
  // One exit for a failed read, failed allocation or bad WAV; s is untouched, so the sample still
  // counts as not loaded.
  if (r != FMOD_OK) {
    Mem_Free(bytes);
    return r;
  }
  // Charged only for data that was kept, and not at all under a negative, unlimited budget.
  if (*budget >= 0) *budget -= length;
  s16* pcm = reinterpret_cast<s16*>(bytes + wav.dataOffset);
  for (u32 i = 0; i < wav.frames * wav.channels; ++i) {
    const u8* b = bytes + wav.dataOffset + 2 * i;
    // Both bytes are fetched before the sample is stored over them. Bytes 34 12 in the file become
    // 0x1234 on a host of either byte order.
    pcm[i] = s16(b[0] | b[1] << 8);
  }
  // The count starts at 1, which is the reference of the group now loading it.
  s = {bytes, pcm, wav.frames, wav.rate, wav.channels, 1};
  return FMOD_OK;
}

// Takes the group's sample references from its cursor on, as far as the
// budget allows (negative: all of them).
void Group_Step(ProjectObj& p, u32 g, f64 budget) {
  GroupRt& gr = p.groups[g];
  if (budget >= 0) {
    // Savings carry over between updates, or a file larger than one update's share would never
    // load. At 60 updates a second about 52,429 bytes arrive each time, so a 100,000-byte sample
    // loads on the second.
    gr.budget += budget;
  }
  // A blocking load points at its own negative value, which Sample_Load takes as no limit, and
  // leaves the saved budget alone.
  f64* left = budget >= 0 ? &gr.budget : &budget;
  gr.result = FMOD_OK;
  u32 sample = 0;
  while (GroupSampleRef(p, g, gr.cursor, &sample)) {
    SampleRt& s = p.samples[sample];
    // A sample that another event or group has already loaded costs no budget, only a reference.
    if (s.refs) {
      ++s.refs;
    } else {
      FMOD_RESULT r = Sample_Load(p, sample, s, left);
      // The group stays in GROUP_LOADING and the cursor stays on this sample, so the next step
      // resumes here.
      if (r == FMOD_ERR_NOTREADY) return;
      if (r == FMOD_ERR_DISK_EJECTED) {
        // Not a final error: the state remains loading, and the load goes on once the drive works
        // again.
        gr.result = r;
        return;
      }
      if (r != FMOD_OK) {
        gr.state = GROUP_ERROR;
        gr.result = r;
        return;
      }
    }
    // Advanced only once the reference is held, which keeps the cursor equal to the number of
    // references to drop.
    ++gr.cursor;
  }
  gr.state = GROUP_READY;
}

// Declared early for Group_Free. The default for easeOut stands here because C++ allows it to be
// given only once in a scope.
void Instance_Stop(InstanceObj& in, u8 state, bool easeOut = false);

void Group_Free(ProjectObj& p, s32 slot, u32 g) {
  // Instances stop before any sample is dropped, since their voices read straight from the PCM
  // about to be freed. Streamed events of the group are stopped as well.
  for (InstanceSlot& is : gInstances) {
    InstanceObj* in = is.obj;
    if (in && in->project == slot && GroupOfEvent(p, in->event) == g &&
        (in->state == INST_PLAYING || in->state == INST_PENDING))
      Instance_Stop(*in, INST_DONE);
  }
  GroupRt& gr = p.groups[g];
  u32 sample = 0;
  for (u32 k = 0; k < gr.cursor && GroupSampleRef(p, g, k, &sample); ++k) Sample_Drop(p.samples[sample]);
  // Back to unloaded with the cursor at 0, so a second call drops nothing.
  gr = GroupRt();
}

// ---- Instances ------------------------------------------------------------------------

// `easeOut` for a stop the game asked for; the kit's own stops (data freed,
// a stream's error) cut.
void Instance_Stop(InstanceObj& in, u8 state, bool easeOut) {
  if (in.voice >= 0) {
    Voice& v = K().voices[in.voice];
    s32 voice = in.voice;
    in.voice = -1;
    // The voice is released only if it is still this instance's. If it ended and was claimed
    // again, its generation differs and the new sound plays on.
    if (v.active && v.gen == in.voiceGen && v.instance >= 0) {
      if (easeOut) Voice_EaseOut(voice);
      Voice_Release(voice);
    }
  }
  // A stream is left open here; Instance_Update, Instance_Free or the next start or fetch closes
  // it.
  in.state = state;
}

// Both pitches are in octaves and add up: 0.5 in the bank and 0.5 set by the game give 2 to the
// power 1, double speed.
f32 PitchRatio(const InstanceObj& in) { return std::exp2(f32(Def(in).pitch) + in.pitch); }

// Hands the instance's current settings to its voice.
void Instance_Sync(InstanceObj& in) {
  // Without a voice there is nothing to do: the settings wait in the instance, and Instance_Play
  // syncs them when it starts one.
  if (in.voice < 0) return;
  Voice& v = K().voices[in.voice];
  const FevEvent& def = Def(in);
  v.volume = in.volume * f32(def.volume);
  v.pitchRatio = PitchRatio(in);
  v.pos3D = in.pos;
  v.vel3D = in.vel;
  v.remote = in.remote;
  v.paused = in.paused;
}

// Starts a voice on one of two sources: a window of loaded PCM, or, when pcm is null, the opened
// sound given by index. The instance takes the voice over only after the source is in place.
void Instance_Play(InstanceObj& in, s32 index, const Window* pcm, s32 sound) {
  const FevEvent& def = Def(in);
  s32 v = Voice_Claim();
  Voice& voice = K().voices[v];
  voice.instance = index;
  voice.group = def.category;
  voice.is3D = (def.flags & FEV_3D) != 0;
  voice.loop = (def.flags & FEV_LOOP) != 0;
  voice.minDistance = def.minDistance;
  voice.maxDistance = def.maxDistance;
  if (pcm) {
    voice.source = SRC_PCM;
    voice.win = *pcm;
  } else if (Sound_Attach(sound, v) != FMOD_OK) {
    Voice_Release(v);
    in.state = INST_ERROR;
    in.error = FMOD_ERR_MEMORY;
    return;
  }
  // Set again after Sound_Attach, so that the event's own loop flag decides, whatever the attach
  // did to it.
  voice.loop = (def.flags & FEV_LOOP) != 0;
  in.voice = v;
  in.voiceGen = voice.gen;
  in.state = INST_PLAYING;
  // Gives the voice its volume, pitch, position and pause before the next mix.
  Instance_Sync(in);
}

// Tries to start a pending instance. It is called by start and then by every update while the
// instance is pending; returning without changing the state means "not yet".
void Instance_Begin(InstanceObj& in, s32 index) {
  ProjectObj& p = *gProjects[in.project].obj;
  const FevEvent& def = Def(in);
  if (def.flags & FEV_STREAMED) {
    // The file is opened on the first try only; later calls find the index and just look at how
    // the opening is going.
    if (in.stream < 0) {
      char path[256];
      MediaPath(Fev_String(p.view, def.stream), path, sizeof path);
      FMOD_MODE mode = FMOD_NONBLOCKING | (def.flags & FEV_LOOP ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
      FMOD_RESULT r = Sound_OpenFile(path, mode, &in.stream);
      if (r != FMOD_OK) {
        EventRt& rt = p.events[in.event];
        // The message appears once for each event, however often the game starts it; the error
        // itself is returned every time.
        if (r == FMOD_ERR_FILE_NOTFOUND && !rt.streamSaid) {
          rt.streamSaid = true;
          char shown[4 * sizeof path];
          std::fprintf(stderr,
                       "audio kit: stream '%s' of event \"%s\"%s%s%s is not on the disc; the event plays nothing\n",
                       OS_EscapedInto(path, shown, sizeof shown), Fev_String(p.view, def.name),
                       p.file[0] ? " of \"" : "", p.file, p.file[0] ? "\"" : "");
        }
        in.state = INST_ERROR;
        in.error = r;
        return;
      }
    }
    SoundObj* s = K().sounds[in.stream].obj;
    if (s->openState == FMOD_OPENSTATE_READY) Instance_Play(in, index, nullptr, in.stream);
    if (s->openState == FMOD_OPENSTATE_ERROR) {
      in.state = INST_ERROR;
      in.error = s->openResult;
    }
    return;
  }
  u32 g = GroupOfEvent(p, in.event);
  GroupRt& gr = p.groups[g];
  if (gr.state == GROUP_UNLOADED) {
    // Starting an event whose group was never loaded requests the load, and the instance stays
    // pending until the group is ready.
    gr.state = GROUP_LOADING;
    return;
  }
  if (gr.state == GROUP_ERROR) {
    in.state = INST_ERROR;
    in.error = gr.result;
    return;
  }
  if (gr.state != GROUP_READY) return;
  EventRt& rt = p.events[in.event];
  // The sequence counter belongs to the event, not the instance, so successive starts rotate
  // through the samples: with 3 they play 0, 1, 2, 0, even from different instances.
  u32 pick = def.flags & FEV_RANDOM ? Random_Next() % u32(def.sampleCount) : rt.sequence++ % u32(def.sampleCount);
  const SampleRt& s = p.samples[u32(def.firstSample) + pick];
  Window w = {s.pcm, 0, s.frames, 0, s.frames, s.rate, s.channels};
  Instance_Play(in, index, &w, -1);
}

void Instance_Update(InstanceObj& in, s32 index) {
  // Done first, so an instance whose data has just arrived goes on to be handled as playing in
  // this same update.
  if (in.state == INST_PENDING) Instance_Begin(in, index);
  if (in.state == INST_PLAYING) {
    Voice& v = K().voices[in.voice];
    // Either the voice ran out or it now plays something else; in both cases this instance is
    // over, and the voice is not its to release.
    if (!v.active || v.gen != in.voiceGen) {
      in.state = INST_DONE;
      in.voice = -1;
    } else if (in.stream >= 0 && K().sounds[in.stream].obj->openState == FMOD_OPENSTATE_ERROR) {
      // A streamed event does not wait for the disc: it ends with the error.
      in.error = K().sounds[in.stream].obj->openResult;
      Instance_Stop(in, INST_ERROR);
    } else {
      Instance_Sync(in);
    }
  }
  // Catches every way of ending, including Channel::stop and freeEventData, which leave the stream
  // open.
  if ((in.state == INST_DONE || in.state == INST_ERROR) && in.stream >= 0) {
    Sound_Destroy(in.stream);
    in.stream = -1;
  }
}

void Instance_Free(s32 i) {
  InstanceSlot& is = gInstances[i];
  if (!is.obj) return;
  // The voice goes before the stream it may be playing from.
  Instance_Stop(*is.obj, INST_DONE);
  if (is.obj->stream >= 0) Sound_Destroy(is.obj->stream);
  Mem_Free(is.obj);
  is.obj = nullptr;
  is.gen = Gen_Next(is.gen);
}

bool Busy(const InstanceObj& in) { return in.state == INST_PENDING || in.state == INST_PLAYING; }

// A new instance of an event. Past the event's instance limit an idle or
// finished one is reused (its old handle goes stale); with every one playing
// the fetch is refused.
FMOD_RESULT Instance_Fetch(s32 project, u32 event, s32* out) {
  const FevEvent& def = gProjects[project].obj->view.events[event];
  u32 busy = 0, held = 0;
  s32 reuse = -1, empty = -1;
  for (s32 i = 0; i < kInstances; ++i) {
    InstanceObj* in = gInstances[i].obj;
    if (!in) {
      if (empty < 0) empty = i;
      continue;
    }
    if (in->project != project || in->event != event) continue;
    // Counts all instances of the event, while busy counts those pending or playing. With a limit
    // of 2 and one idle instance a fetch takes an empty slot; with two held and one busy, it
    // reuses the other.
    ++held;
    if (Busy(*in))
      ++busy;
    else if (reuse < 0)
      reuse = i;
  }
  if (busy >= u32(def.maxInstances)) return FMOD_ERR_EVENT_INSTANCES;
  // Up to the limit each fetch gets an instance of its own.
  s32 i = (held < u32(def.maxInstances) && empty >= 0) || reuse < 0 ? empty : reuse;
  if (i < 0) return FMOD_ERR_EVENT_INSTANCES;
  InstanceSlot& is = gInstances[i];
  if (is.obj) {
    // A finished instance may be fetched again before an update has closed its stream.
    if (is.obj->stream >= 0) Sound_Destroy(is.obj->stream);
  } else {
    is.obj = Mem_New<InstanceObj>();
    if (!is.obj) return FMOD_ERR_MEMORY;
  }
  // Advanced for reused slots too, so the handle from the earlier fetch stops working.
  is.gen = Gen_Next(is.gen);
  // The presets are copied: later changes through the information handle do not reach this
  // instance.
  const EventRt& rt = gProjects[project].obj->events[event];
  InstanceObj& in = *is.obj;
  in = InstanceObj();
  in.project = project;
  in.event = event;
  // Zero would be a real voice and a real sound, so both have to be set to -1 by hand.
  in.voice = -1;
  in.stream = -1;
  in.volume = rt.volume;
  in.pitch = rt.pitch;
  in.pos = rt.pos;
  in.vel = rt.vel;
  in.remote = rt.remote;
  *out = i;
  return FMOD_OK;
}

// Frees inward to outward: instances first, as they read the bank through Def, then the groups'
// samples, which need the view, then the blocks themselves.
void Project_Free(s32 slot) {
  ProjectSlot& ps = gProjects[slot];
  ProjectObj* p = ps.obj;
  if (!p) return;
  for (s32 i = 0; i < kInstances; ++i)
    if (gInstances[i].obj && gInstances[i].obj->project == slot) Instance_Free(i);
  for (u32 g = 0; g < p->view.groupCount; ++g) Group_Free(*p, slot, g);
  Mem_Free(p->groups);
  Mem_Free(p->samples);
  Mem_Free(p->events);
  Mem_Free(p->bytes);
  Mem_Free(p);
  ps.obj = nullptr;
  ps.gen = Gen_Next(ps.gen);
}

bool EventSystem_Valid(const void* h, bool needInit) {
  u32 gen = 0, i = 0;
  // needInit is false for init and release, which must work on a system that is created but not
  // yet initialised.
  return Handle_Split(h, KIND_PROJECT, &gen, &i) && i == 0xFFE && gen == (K().systemGen & kGenMask) && K().created &&
         (!needInit || K().initialised);
}

// Packs slot and item into one index for ItemOf to take apart. Load refuses banks with more than
// kProjectItems groups or events, so items of one slot never run into the next.
template <typename T>
T* ProjectItem(s32 slot, u32 item, Kind kind) {
  return Handle_Ptr<T>(Handle_Make(kind, gProjects[slot].gen, u32(slot) * kProjectItems + item));
}

}  // namespace

void Events_VoiceEnded(s32 instance) {
  // Called when a channel is stopped directly. Only a playing instance changes; one that has
  // already finished keeps its state and error.
  InstanceObj* in = gInstances[instance].obj;
  if (!in || in->state != INST_PLAYING) return;
  in->state = INST_DONE;
  in->voice = -1;
}

void Events_Update() {
  f64 budget = K().dtSeconds * kDriveBytesPerSecond;
  for (s32 slot = 0; slot < kProjects; ++slot) {
    ProjectObj* p = gProjects[slot].obj;
    if (!p) continue;
    // Groups load before instances are updated, so an event waiting for a group that completes now
    // starts in this same update. The budget is given to each loading group in full.
    for (u32 g = 0; g < p->view.groupCount; ++g)
      if (p->groups[g].state == GROUP_LOADING) Group_Step(*p, g, budget);
  }
  for (s32 i = 0; i < kInstances; ++i)
    if (gInstances[i].obj) Instance_Update(*gInstances[i].obj, i);
}

void Events_ReleaseAll() {
  for (s32 slot = 0; slot < kProjects; ++slot) Project_Free(slot);
  for (s32 i = 0; i < kInstances; ++i) Instance_Free(i);
}

}  // namespace audiokit

// ---- Entry points ------------------------------------------------------------------------

FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventsystem) {
  if (!eventsystem) return FMOD_ERR_INVALID_PARAM;
  *eventsystem = nullptr;
  Kit& k = K();
  // There is one kit, so a second event system is refused until the first is released.
  if (k.created) return FMOD_ERR_INITIALIZED;
  if (!Mem_HasBlock()) return FMOD_ERR_MEMORY;
  k.created = true;
  *eventsystem = Handle_Ptr<FMOD::EventSystem>(Handle_Make(KIND_PROJECT, k.systemGen, 0xFFE));
  return FMOD_OK;
}

s32 FMOD_Wii_GetDriveStatus() { return K().driveStatus; }

namespace FMOD {

FMOD_RESULT EventSystem::init(s32 maxchannels, FMOD_INITFLAGS, void*, FMOD_EVENT_INITFLAGS) {
  if (!EventSystem_Valid(this, false)) return FMOD_ERR_INVALID_HANDLE;
  Kit& k = K();
  if (k.initialised) return FMOD_ERR_INITIALIZED;
  if (maxchannels < 1 || maxchannels > kVoices) return FMOD_ERR_INVALID_PARAM;
  // The groups are all free at this point, so category c lands in channel group c. Load,
  // CategoryOf and ChannelGroup::release depend on that.
  for (s32 c = 0; c < kCategories; ++c) Group_Create(1);
  std::strcpy(k.mediaPath, "");
  // The first update measures from here.
  k.lastTick = OSGetTick();
  k.ticks = 0;
  k.framesMixed = 0;
  k.driveStatus = DVDGetDriveStatus();
  k.initialised = true;
  return FMOD_OK;
}

FMOD_RESULT EventSystem::getSystemObject(System** system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  *system = nullptr;
  if (!EventSystem_Valid(this, true)) return FMOD_ERR_INVALID_HANDLE;
  *system = Handle_Ptr<System>(Handle_Make(KIND_PROJECT, K().systemGen, 0xFFF));
  return FMOD_OK;
}

FMOD_RESULT EventSystem::update() {
  if (!EventSystem_Valid(this, true)) return FMOD_ERR_INVALID_HANDLE;
  Kit& k = K();
  OSTick now = OSGetTick();
  // Unsigned subtraction survives the tick counter wrapping: from 0xFFFFFFF0 to 0x10 is 0x20
  // ticks.
  u32 ticks = u32(now - k.lastTick);
  k.lastTick = now;
  // A stall longer than a second is not caught up.
  if (ticks > OS_TIMER_CLOCK) ticks = OS_TIMER_CLOCK;
  k.ticks += ticks;
  // Frames come from the running total, so fractions are not lost at each update. Were the rate
  // 32000, three updates of a sixtieth of a second would mix 533, 533 and 534 frames, 1600 in all.
  u64 target = k.ticks * kMixRate / OS_TIMER_CLOCK;
  u32 frames = u32(target - k.framesMixed);
  k.framesMixed = target;
  k.dtSeconds = f32(f64(ticks) / f64(u32(OS_TIMER_CLOCK)));
  // Sampled with the drive idle, so the kit's copy never shows our own
  // reads still being delivered: it is the same on every run.
  DVD_WaitIdle();
  k.driveStatus = DVDGetDriveStatus();
  // Order matters: streams first, so that instances see their current open state, then events,
  // which start and set voices, and the mix last.
  Sound_UpdateAll();
  Events_Update();
  Mix_Run(frames);
  return FMOD_OK;
}

FMOD_RESULT EventSystem::release() {
  if (!EventSystem_Valid(this, false)) return FMOD_ERR_INVALID_HANDLE;
  // Events go before sounds because instances close the streams they own.
  Events_ReleaseAll();
  Sounds_ReleaseAll();
  Kit& k = K();
  for (s32 v = 0; v < kVoices; ++v)
    if (k.voices[v].active) Voice_Release(v);
  // A new kit starts from its defaults, but no handle of this one may ever
  // name anything of the next.
  Kit fresh = Kit();
  for (s32 v = 0; v < kVoices; ++v) fresh.voices[v].gen = Gen_Next(k.voices[v].gen);
  for (s32 g = 0; g < kChannelGroups; ++g) fresh.groups[g].gen = Gen_Next(k.groups[g].gen);
  for (s32 i = 0; i < kSounds; ++i) fresh.sounds[i].gen = k.sounds[i].gen;
  fresh.systemGen = Gen_Next(k.systemGen);
  k = fresh;
  return FMOD_OK;
}

FMOD_RESULT EventSystem::setMediaPath(const char* path) {
  if (!EventSystem_Valid(this, true)) return FMOD_ERR_INVALID_HANDLE;
  // A length equal to the buffer's is refused too, as the terminator needs a byte.
  if (!path || std::strlen(path) >= sizeof(K().mediaPath)) return FMOD_ERR_INVALID_PARAM;
  std::strcpy(K().mediaPath, path);
  return FMOD_OK;
}

FMOD_RESULT EventSystem::load(const char* data, FMOD_EVENT_LOADINFO* info, EventProject** project) {
  if (!project) return FMOD_ERR_INVALID_PARAM;
  *project = nullptr;
  if (!EventSystem_Valid(this, true)) return FMOD_ERR_INVALID_HANDLE;
  // Banks come only from memory: the game reads the file itself.
  // The console's record was 24 bytes; either size names the same fields.
  if (!data || !info || (info->size != sizeof(FMOD_EVENT_LOADINFO) && info->size != 24) ||
      info->loadfrommemory_length == 0)
    return FMOD_ERR_INVALID_PARAM;
  s32 slot = -1;
  for (s32 i = 0; i < kProjects && slot < 0; ++i)
    if (!gProjects[i].obj) slot = i;
  if (slot < 0) return FMOD_ERR_MEMORY;
  u32 size = info->loadfrommemory_length;
  FevView view;
  if (!Fev_Check(reinterpret_cast<const u8*>(data), size, &view)) return FMOD_ERR_FORMAT;
  // The item number must fit its share of a handle's index, or handles of one project would name
  // items of another.
  if (view.groupCount > kProjectItems || view.eventCount > kProjectItems) {
    std::fprintf(stderr, "audio kit: event bank refused: more than %u groups or events\n", kProjectItems);
    return FMOD_ERR_FORMAT;
  }
  ProjectObj* p = Mem_New<ProjectObj>();
  u8* bytes = static_cast<u8*>(Mem_Alloc(size));
  // One element more than needed, so a bank with none of a kind still asks for a block of nonzero
  // size and null can only mean failure.
  GroupRt* groups = Mem_New<GroupRt>(view.groupCount + 1);
  SampleRt* samples = Mem_New<SampleRt>(view.sampleCount + 1);
  EventRt* events = Mem_New<EventRt>(view.eventCount + 1);
  if (!p || !bytes || !groups || !samples || !events) {
    for (void* m : {static_cast<void*>(p), static_cast<void*>(bytes), static_cast<void*>(groups),
                    static_cast<void*>(samples), static_cast<void*>(events)})
      Mem_Free(m);
    return FMOD_ERR_MEMORY;
  }
  std::memcpy(bytes, data, size);
  // The view is built anew on the copy, so that it refers to the project's own bytes and not to
  // the caller's buffer.
  Fev_Check(bytes, size, &p->view);
  // The name is read only from a record of the full size; with the 24-byte one the project's file
  // stays empty.
  if (info->size == sizeof(FMOD_EVENT_LOADINFO) && info->name) OS_EscapedInto(info->name, p->file, sizeof p->file);
  p->bytes = bytes;
  p->groups = groups;
  p->samples = samples;
  p->events = events;
  for (u32 e = 0; e < view.eventCount; ++e) {
    // The presets that do not start at zero: full volume, and -1 for no remote.
    events[e].volume = 1;
    events[e].remote = -1;
  }
  // A bank sets the authored volume of the shared categories, so one loaded later replaces what an
  // earlier bank gave for the same index. The volume set by the game is kept apart.
  for (u32 c = 0; c < view.categoryCount; ++c) K().groups[c].authored = view.categories[c].volume;
  gProjects[slot].obj = p;
  *project = Handle_Ptr<EventProject>(Handle_Make(KIND_PROJECT, gProjects[slot].gen, u32(slot)));
  return FMOD_OK;
}

FMOD_RESULT EventSystem::getCategoryByIndex(s32 index, EventCategory** category) {
  if (!category) return FMOD_ERR_INVALID_PARAM;
  *category = nullptr;
  if (!EventSystem_Valid(this, true)) return FMOD_ERR_INVALID_HANDLE;
  if (index < 0 || index >= kCategories) return FMOD_ERR_INVALID_PARAM;
  *category = Handle_Ptr<EventCategory>(Handle_Make(KIND_CATEGORY, K().systemGen, u32(index)));
  return FMOD_OK;
}

FMOD_RESULT EventProject::getGroupByIndex(s32 index, bool, EventGroup** group) {
  if (!group) return FMOD_ERR_INVALID_PARAM;
  *group = nullptr;
  s32 slot = -1;
  ProjectObj* p = ProjectOf(this, &slot);
  if (!p) return FMOD_ERR_INVALID_HANDLE;
  if (index < 0 || u32(index) >= p->view.groupCount) return FMOD_ERR_INVALID_PARAM;
  *group = ProjectItem<EventGroup>(slot, u32(index), KIND_GROUP);
  return FMOD_OK;
}

FMOD_RESULT EventProject::getEventByProjectID(u32 projectid, FMOD_EVENT_MODE mode, Event** event) {
  if (!event) return FMOD_ERR_INVALID_PARAM;
  *event = nullptr;
  s32 slot = -1;
  ProjectObj* p = ProjectOf(this, &slot);
  if (!p) return FMOD_ERR_INVALID_HANDLE;
  u32 e = 0;
  while (e < p->view.eventCount && u16(p->view.events[e].projectId) != projectid) ++e;
  if (e == p->view.eventCount) return FMOD_ERR_EVENT_NOTFOUND;
  // An information handle takes no instance, so it neither counts towards the event's limit nor
  // loads data.
  if (mode & FMOD_EVENT_INFOONLY) {
    *event = ProjectItem<Event>(slot, e, KIND_EVENTINFO);
    return FMOD_OK;
  }
  s32 i = -1;
  FMOD_RESULT r = Instance_Fetch(slot, e, &i);
  if (r != FMOD_OK) return r;
  const FevEvent& def = p->view.events[e];
  if (!(def.flags & FEV_STREAMED) && !(mode & FMOD_EVENT_NODISK)) {
    GroupRt& gr = p->groups[GroupOfEvent(*p, e)];
    if (gr.state == GROUP_UNLOADED) gr.state = GROUP_LOADING;
    // Without the nonblocking flag the whole group is read now. If a sample fails, the event is
    // still returned, and start reports the group's error.
    if (gr.state == GROUP_LOADING && !(mode & FMOD_EVENT_NONBLOCKING)) Group_Step(*p, GroupOfEvent(*p, e), -1);
  }
  *event = Handle_Ptr<Event>(Handle_Make(KIND_EVENT, gInstances[i].gen, u32(i)));
  return FMOD_OK;
}

FMOD_RESULT EventProject::release() {
  s32 slot = -1;
  if (!ProjectOf(this, &slot)) return FMOD_ERR_INVALID_HANDLE;
  Project_Free(slot);
  return FMOD_OK;
}

FMOD_RESULT EventGroup::loadEventData(FMOD_EVENT_RESOURCE, FMOD_EVENT_MODE mode) {
  s32 slot = -1;
  u32 g = 0;
  ProjectObj* p = ItemOf(this, KIND_GROUP, &slot, &g);
  if (!p || g >= p->view.groupCount) return FMOD_ERR_INVALID_HANDLE;
  GroupRt& gr = p->groups[g];
  if (gr.state == GROUP_READY) return FMOD_OK;
  // A new request after an error drops what was loaded before the failure and starts again from
  // the first sample.
  if (gr.state == GROUP_ERROR) Group_Free(*p, slot, g);
  gr.state = GROUP_LOADING;
  if (mode & FMOD_EVENT_NONBLOCKING) return FMOD_OK;
  Group_Step(*p, g, -1);
  return gr.result;
}

FMOD_RESULT EventGroup::freeEventData(Event* event, bool) {
  s32 slot = -1;
  u32 g = 0;
  ProjectObj* p = ItemOf(this, KIND_GROUP, &slot, &g);
  if (!p || g >= p->view.groupCount) return FMOD_ERR_INVALID_HANDLE;
  // With no event given the whole group's data goes; with one, only that instance stops and the
  // data stays.
  if (!event) {
    Group_Free(*p, slot, g);
    return FMOD_OK;
  }
  InstanceObj* in = InstanceOf(event);
  if (!in) return FMOD_ERR_INVALID_HANDLE;
  Instance_Stop(*in, INST_DONE);
  return FMOD_OK;
}

FMOD_RESULT EventGroup::getState(FMOD_EVENT_STATE* state) {
  if (state) *state = 0;
  s32 slot = -1;
  u32 g = 0;
  ProjectObj* p = ItemOf(this, KIND_GROUP, &slot, &g);
  if (!p || g >= p->view.groupCount) return FMOD_ERR_INVALID_HANDLE;
  const GroupRt& gr = p->groups[g];
  FMOD_EVENT_STATE s = 0;
  if (gr.state == GROUP_LOADING) s = FMOD_EVENT_STATE_LOADING;
  if (gr.state == GROUP_ERROR) s = FMOD_EVENT_STATE_ERROR;
  if (gr.state == GROUP_READY) s = FMOD_EVENT_STATE_READY;
  // The playing bit is added to the load state, since a streamed event can play while its group is
  // unloaded.
  for (const InstanceSlot& is : gInstances)
    if (is.obj && is.obj->project == slot && is.obj->state == INST_PLAYING && GroupOfEvent(*p, is.obj->event) == g)
      s |= FMOD_EVENT_STATE_PLAYING;
  if (state) *state = s;
  return gr.result;
}

FMOD_RESULT EventGroup::getInfo(s32* index, char** name) {
  s32 slot = -1;
  u32 g = 0;
  ProjectObj* p = ItemOf(this, KIND_GROUP, &slot, &g);
  if (!p || g >= p->view.groupCount) return FMOD_ERR_INVALID_HANDLE;
  if (index) *index = s32(g);
  // Points into the project's copy of the bank, so it is valid only until the project is released.
  if (name) *name = const_cast<char*>(Fev_String(p->view, p->view.groups[g].name));
  return FMOD_OK;
}

FMOD_RESULT EventGroup::getNumEvents(s32* numevents) {
  s32 slot = -1;
  u32 g = 0;
  ProjectObj* p = ItemOf(this, KIND_GROUP, &slot, &g);
  if (!p || g >= p->view.groupCount) return FMOD_ERR_INVALID_HANDLE;
  if (numevents) *numevents = s32(p->view.groups[g].eventCount);
  return FMOD_OK;
}

FMOD_RESULT EventGroup::getEventByIndex(s32 index, FMOD_EVENT_MODE mode, Event** event) {
  if (!event) return FMOD_ERR_INVALID_PARAM;
  *event = nullptr;
  s32 slot = -1;
  u32 g = 0;
  ProjectObj* p = ItemOf(this, KIND_GROUP, &slot, &g);
  if (!p || g >= p->view.groupCount) return FMOD_ERR_INVALID_HANDLE;
  const FevGroup& fg = p->view.groups[g];
  // Only information handles are given out by index; instances are fetched through
  // getEventByProjectID. The index counts from the group's first event.
  if (!(mode & FMOD_EVENT_INFOONLY) || index < 0 || u32(index) >= fg.eventCount) return FMOD_ERR_INVALID_PARAM;
  *event = ProjectItem<Event>(slot, fg.firstEvent + u32(index), KIND_EVENTINFO);
  return FMOD_OK;
}

namespace {
ChannelGroupObj* CategoryOf(const void* h, s32* index = nullptr) {
  u32 gen = 0, i = 0;
  if (!Handle_Split(h, KIND_CATEGORY, &gen, &i) || i >= u32(kCategories) || gen != (K().systemGen & kGenMask) ||
      !K().initialised)
    return nullptr;
  if (index) *index = s32(i);
  return &K().groups[i];
}
}  // namespace

FMOD_RESULT EventCategory::setVolume(f32 volume) {
  s32 i = -1;
  // A category is a channel group with its own kind of handle, so the checks and the clamping are
  // those of ChannelGroup.
  return CategoryOf(this, &i) ? Group_Handle(i)->setVolume(volume) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT EventCategory::getVolume(f32* volume) {
  s32 i = -1;
  return CategoryOf(this, &i) ? Group_Handle(i)->getVolume(volume) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT EventCategory::setPaused(bool paused) {
  s32 i = -1;
  return CategoryOf(this, &i) ? Group_Handle(i)->setPaused(paused) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT EventCategory::getPaused(bool* paused) {
  s32 i = -1;
  return CategoryOf(this, &i) ? Group_Handle(i)->getPaused(paused) : FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT EventCategory::getChannelGroup(ChannelGroup** channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  s32 i = -1;
  *channelgroup = nullptr;
  if (!CategoryOf(this, &i)) return FMOD_ERR_INVALID_HANDLE;
  *channelgroup = Group_Handle(i);
  return FMOD_OK;
}

// ---- Events -------------------------------------------------------------------------------
// An information handle answers reads from the event's record and keeps
// what is set on it for the instances fetched after.

FMOD_RESULT Event::start() {
  InstanceObj* in = InstanceOf(this);
  // An information handle is a live handle that cannot play, so it gets a different error from a
  // stale one.
  if (!in) return InfoOf(this) ? FMOD_ERR_INVALID_PARAM : FMOD_ERR_INVALID_HANDLE;
  u32 gen = 0, i = 0;
  Handle_Split(this, KIND_EVENT, &gen, &i);
  if (in->state == INST_PLAYING) Instance_Stop(*in, INST_DONE);
  // A restart opens the stream afresh, so it plays from the beginning.
  if (in->stream >= 0) {
    Sound_Destroy(in->stream);
    in->stream = -1;
  }
  in->state = INST_PENDING;
  in->error = FMOD_OK;
  // Tried at once, so an event whose data is ready plays without waiting for an update. If it is
  // still pending, the call succeeds.
  Instance_Begin(*in, s32(i));
  return in->state == INST_ERROR ? in->error : FMOD_OK;
}

FMOD_RESULT Event::stop(bool immediate) {
  InstanceObj* in = InstanceOf(this);
  if (!in) return InfoOf(this) ? FMOD_ERR_INVALID_PARAM : FMOD_ERR_INVALID_HANDLE;
  f32 fade = Def(*in).fadeOut;
  if (in->state == INST_PLAYING && !immediate && fade > 0) {
    Voice& v = K().voices[in->voice];
    // A step already set means the fade is running; a second stop must not bring the volume back
    // to full.
    if (v.fadeStep == 0) {
      v.fade = 1;
      // fadeOut is in seconds: at 2 the level falls by 1 / (2 * kMixRate) each frame. The instance
      // counts as playing until the voice ends.
      v.fadeStep = 1.0f / (fade * kMixRate);
    }
    return FMOD_OK;
  }
  if (in->state == INST_PLAYING || in->state == INST_PENDING) Instance_Stop(*in, INST_DONE, true);
  return FMOD_OK;
}

namespace {
// The settings an event handle addresses: an instance's, or an information
// handle's preset.
struct Settings {
  f32* volume;
  f32* pitch;
  FMOD_VECTOR* pos;
  FMOD_VECTOR* vel;
  s32* remote;
  const FevEvent* def;
};
bool SettingsOf(const void* h, Settings* s) {
  if (InstanceObj* in = InstanceOf(h)) {
    *s = {&in->volume, &in->pitch, &in->pos, &in->vel, &in->remote, &Def(*in)};
    return true;
  }
  const FevEvent* def = nullptr;
  if (EventRt* rt = InfoOf(h, &def)) {
    *s = {&rt->volume, &rt->pitch, &rt->pos, &rt->vel, &rt->remote, def};
    return true;
  }
  return false;
}
// Passes a changed setting to the sounding voice at once. Information handles have no voice and
// are skipped.
void Resync(const void* h) {
  if (InstanceObj* in = InstanceOf(h)) Instance_Sync(*in);
}
}  // namespace

FMOD_RESULT Event::setVolume(f32 volume) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (!std::isfinite(volume)) return FMOD_ERR_INVALID_PARAM;
  *s.volume = volume < 0 ? 0 : volume;
  Resync(this);
  return FMOD_OK;
}

FMOD_RESULT Event::getVolume(f32* volume) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (volume) *volume = *s.volume;
  return FMOD_OK;
}

namespace {
// Octaves in each unit.
f32 OctavesPer(FMOD_EVENT_PITCHUNITS units) {
  switch (units) {
    case FMOD_EVENT_PITCHUNITS_RAW:
      return 4;
    case FMOD_EVENT_PITCHUNITS_OCTAVES:
      return 1;
    case FMOD_EVENT_PITCHUNITS_SEMITONES:
      return 1.0f / 12;
    case FMOD_EVENT_PITCHUNITS_TONES:
      return 1.0f / 6;
  }
  // Marks an unknown unit. setPitch and getPitch both test for it, the latter before dividing by
  // it.
  return 0;
}
}  // namespace

FMOD_RESULT Event::setPitch(f32 pitch, FMOD_EVENT_PITCHUNITS units) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  f32 octaves = pitch * OctavesPer(units);
  // Stored in octaves, at most 4 either way: 12 semitones become 1, while 48 semitones or a raw 1
  // reach the limit.
  if (OctavesPer(units) == 0 || !std::isfinite(octaves) || std::fabs(octaves) > 4) return FMOD_ERR_INVALID_PARAM;
  *s.pitch = octaves;
  Resync(this);
  return FMOD_OK;
}

FMOD_RESULT Event::getPitch(f32* pitch, FMOD_EVENT_PITCHUNITS units) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (OctavesPer(units) == 0) return FMOD_ERR_INVALID_PARAM;
  if (pitch) *pitch = *s.pitch / OctavesPer(units);
  return FMOD_OK;
}

FMOD_RESULT Event::setPaused(bool paused) {
  InstanceObj* in = InstanceOf(this);
  if (!in) return InfoOf(this) ? FMOD_ERR_INVALID_PARAM : FMOD_ERR_INVALID_HANDLE;
  // Kept in the instance, so pausing before start works: the voice begins paused.
  in->paused = paused;
  Instance_Sync(*in);
  return FMOD_OK;
}

FMOD_RESULT Event::set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity, const FMOD_VECTOR*) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (position) *s.pos = *position;
  if (velocity) *s.vel = *velocity;
  Resync(this);
  return FMOD_OK;
}

FMOD_RESULT Event::get3DAttributes(FMOD_VECTOR* position, FMOD_VECTOR* velocity, FMOD_VECTOR* orientation) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (position) *position = *s.pos;
  if (velocity) *velocity = *s.vel;
  // Orientation is not stored; the same forward vector is always returned.
  if (orientation) *orientation = FMOD_VECTOR{0, 0, 1};
  return FMOD_OK;
}

FMOD_RESULT Event::getPropertyByIndex(s32 propertyindex, void* value, bool) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (!value) return FMOD_ERR_INVALID_PARAM;
  s32 v = 0;
  switch (propertyindex) {
    case FMOD_EVENTPROPERTY_MODE:
      v = s.def->flags & FEV_3D ? s32(FMOD_3D) : s32(FMOD_2D);
      break;
    case FMOD_EVENTPROPERTY_ONESHOT:
      v = s.def->flags & FEV_LOOP ? 0 : 1;
      break;
    case FMOD_EVENTPROPERTY_REMOTE_SPEAKER:
      v = *s.remote;
      break;
    default:
      return FMOD_ERR_INVALID_PARAM;
  }
  // Copied as four bytes, so the caller's pointer needs no particular alignment.
  std::memcpy(value, &v, sizeof v);
  return FMOD_OK;
}

FMOD_RESULT Event::setPropertyByIndex(s32 propertyindex, void* value, bool) {
  Settings s;
  if (!SettingsOf(this, &s)) return FMOD_ERR_INVALID_HANDLE;
  if (!value || propertyindex != FMOD_EVENTPROPERTY_REMOTE_SPEAKER) return FMOD_ERR_INVALID_PARAM;
  s32 v = 0;
  std::memcpy(&v, value, sizeof v);
  // -1 takes the event off the remotes; otherwise the number runs from 0 to kRemotes - 1.
  if (v < -1 || v >= kRemotes) return FMOD_ERR_INVALID_PARAM;
  *s.remote = v;
  Resync(this);
  return FMOD_OK;
}

FMOD_RESULT Event::getInfo(s32* index, char** name, void* info) {
  if (info) return FMOD_ERR_INVALID_PARAM;
  s32 slot = -1;
  u32 item = 0;
  u32 e = 0;
  if (InstanceObj* in = InstanceOf(this)) {
    slot = in->project;
    e = in->event;
  } else if (ItemOf(this, KIND_EVENTINFO, &slot, &item) && item < gProjects[slot].obj->view.eventCount) {
    e = item;
  } else {
    return FMOD_ERR_INVALID_HANDLE;
  }
  const FevView& view = gProjects[slot].obj->view;
  const u32 g = GroupOfEvent(*gProjects[slot].obj, e);
  // The index is relative to the group, as getEventByIndex takes it: event 12 in a group starting
  // at 10 gives 2. An event in no group keeps its place in the bank.
  if (index) *index = s32(g < view.groupCount ? e - view.groups[g].firstEvent : e);
  if (name) *name = const_cast<char*>(Fev_String(view, view.events[e].name));
  return FMOD_OK;
}

FMOD_RESULT Event::getState(FMOD_EVENT_STATE* state) {
  if (state) *state = 0;
  if (InfoOf(this)) {
    if (state) *state = FMOD_EVENT_STATE_INFOONLY | FMOD_EVENT_STATE_READY;
    return FMOD_OK;
  }
  InstanceObj* in = InstanceOf(this);
  if (!in) return FMOD_ERR_INVALID_HANDLE;
  // Idle and finished instances read as ready. Playing adds its bit to that, while loading and
  // error replace it.
  FMOD_EVENT_STATE s = FMOD_EVENT_STATE_READY;
  if (in->state == INST_PENDING) s = FMOD_EVENT_STATE_LOADING;
  if (in->state == INST_PLAYING) s |= FMOD_EVENT_STATE_PLAYING;
  if (in->state == INST_ERROR) s = FMOD_EVENT_STATE_ERROR;
  if (state) *state = s;
  return in->state == INST_ERROR ? in->error : FMOD_OK;
}

}  // namespace FMOD
