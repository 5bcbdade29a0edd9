// Bakes skeletons, skeletal animations and limbs from a readable XML source
// into a dataset image ("vaps"), laid out as the game loads it: keyframe
// tracks (kind 9), skeletons (kind 12), skeletal animations (kind 13, their
// track words indices into the tracks) and limbs (kind 17).
//
// <animbake>
//   <skeleton name="hero">
//     <bone type="root" parent="-1" pos="0 0 0" rot="0 0 0 1" scale="1 1 1"/>
//     <marker bone="0" kind="137" pos="0 1 0" rot="0 0 0 1"/>
//   </skeleton>
//   <skelanim name="walk">
//     <slot bone="root"/>
//     <track slot="0" role="rot" key="linq" loop="yes" writeback="no">
//       <key time="0" q="0 0 0 1"/>  (time in ticks; linq14 keys take frame="n")
//     </track>
//     <notes><note time="0" flags="128" script="onstep"/></notes>
//   </skelanim>
//   <limbs name="hero_limbs" set1="near" set2="far" set3="shadow">
//     <limb bone="1" lod="1" mesh="sword" pos="0 0 0"/>  (lod: the mask of sets 1, 2 and 4)
//   </limbs>
// </animbake>
//
// Roles are "pos", "rot" and "scale"; position and scale keys are "linv",
// rotation keys "linq", "tcbq", "linq16", "linq8" or "linq14". A skeleton's
// and an animation's bone-types hash is the identifier of its list of bone
// types, so the two match when they list the same types in the same order.
//
// Numbers are read whole (tools/kit/ToolNumbers.h). A skeleton, an animation
// and a limb list need a name (by its identifier, one no other of its kind
// has: the game finds the first), a bone its type, a marker its bone, a slot its
// bone type, a track its slot, role and key; the rest have the defaults shown
// (a key's and a note's time 0, never negative; a bone's parent -1, none).
// A skeleton has 255 bones and 255 markers at the most, a marker's kind and a
// limb's lod are 0 to 255, a limb's bone 0 to 65,535, a linq14 key's frame 0
// to 255 (its time / 160 when not given), a track 65,535 keys at the most.
#pragma once
#include <string>
#include <vector>

// The dataset image, or false with what went wrong (and its line) in error;
// a source that holds no skeleton, animation or limbs is refused.
bool AnimBake_FromXML(const char* text, int length, std::vector<unsigned char>* image, std::string* error);
// The source file at path, read and baked; false, with the file and the line,
// on one that cannot be read, is empty or is bad.
bool AnimBake_Load(const std::string& path, std::vector<unsigned char>* image, std::string* error);
