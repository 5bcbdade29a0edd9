#include "anim/SkelBone.h"

#include <cstring>

const char* const apzSkelBoneNames[SKELBONE_TYPES] = {
    "unknown",        "head",          "neck",          "neck1",         "neck2",         "neck3",
    "neck4",          "ponytail1",     "ponytail11",    "ponytail12",    "ponytail13",    "ponytail14",
    "ponytail2",      "ponytail21",    "ponytail22",    "ponytail23",    "ponytail24",    "hair0",
    "hair01",         "hair02",        "hair03",        "hair04",        "hair05",        "hair11",
    "hair12",         "hair13",        "hair2",         "hair21",        "hair22",        "hair23",
    "root",           "pelvis",        "spine",         "spine1",        "spine2",        "spine3",
    "spine4",         "l clavicle",    "l upperarm",    "l forearm",     "l hand",        "l finger0",
    "l finger01",     "l finger02",    "l finger1",     "l finger11",    "l finger12",    "l finger2",
    "l finger21",     "l finger22",    "l finger3",     "l finger31",    "l finger32",    "l finger4",
    "l finger41",     "l finger42",    "r clavicle",    "r upperarm",    "r forearm",     "r hand",
    "r finger0",      "r finger01",    "r finger02",    "r finger1",     "r finger11",    "r finger12",
    "r finger2",      "r finger21",    "r finger22",    "r finger3",     "r finger31",    "r finger32",
    "r finger4",      "r finger41",    "r finger42",    "l thigh",       "l calf",        "l foot",
    "l toe0",         "l toe01",       "l toe02",       "l toe1",        "l toe11",       "l toe12",
    "l toe2",         "l toe21",       "l toe22",       "l toe3",        "l toe31",       "l toe32",
    "l toe4",         "l toe41",       "l toe42",       "r thigh",       "r calf",        "r foot",
    "r toe0",         "r toe01",       "r toe02",       "r toe1",        "r toe11",       "r toe12",
    "r toe2",         "r toe21",       "r toe22",       "r toe3",        "r toe31",       "r toe32",
    "r toe4",         "r toe41",       "r toe42",       "tail",          "tail1",         "tail2",
    "tail3",          "tail4",         "l tail",        "l tail1",       "l tail2",       "l tail3",
    "l tail4",        "r tail",        "r tail1",       "r tail2",       "r tail3",       "r tail4",
    "l jacket1",      "l jacket2",     "l jacket3",     "r jacket1",     "r jacket2",     "r jacket3",
    "c jacket1",      "c jacket2",     "hood",          "l dress1",      "l dress11",     "l dress12",
    "l dress13",      "l dress2",      "l dress21",     "l dress22",     "l dress23",     "l dress3",
    "l dress31",      "l dress32",     "l dress33",     "l dress4",      "l dress41",     "l dress42",
    "l dress43",      "r dress1",      "r dress11",     "r dress12",     "r dress13",     "r dress2",
    "r dress21",      "r dress22",     "r dress23",     "r dress3",      "r dress31",     "r dress32",
    "r dress33",      "r dress4",      "r dress41",     "r dress42",     "r dress43",     "l ear",
    "r ear",          "l eye",         "l eyeball",     "l eyetop",      "l eyebottom",   "l eyelidtop",
    "l eyelidbottom", "r eye",         "r eyeball",     "r eyetop",      "r eyebottom",   "r eyelidtop",
    "r eyelidbottom", "tongue",        "mouth",         "mouthtop1",     "mouthtop2",     "mouthtop3",
    "mouthtop4",      "mouthtop5",     "mouthbottom1",  "mouthbottom2",  "mouthbottom3",  "mouthbottom4",
    "mouthbottom5",   "cape",          "l cape0",       "l cape01",      "l cape02",      "l cape1",
    "l cape11",       "l cape12",      "r cape0",       "r cape01",      "r cape02",      "r cape1",
    "r cape11",       "r cape12",      "m cape0",       "m cape01",      "m cape02",      "r frontleg0",
    "r frontleg01",   "r frontleg02",  "r frontleg03",  "r frontleg04",  "r middleleg0",  "r middleleg01",
    "r middleleg02",  "r middleleg03", "r middleleg04", "r backleg0",    "r backleg01",   "r backleg02",
    "r backleg03",    "r backleg04",   "l frontleg0",   "l frontleg01",  "l frontleg02",  "l frontleg03",
    "l frontleg04",   "l middleleg0",  "l middleleg01", "l middleleg02", "l middleleg03", "l middleleg04",
    "l backleg0",     "l backleg01",   "l backleg02",   "l backleg03",   "l backleg04",
};

namespace {

struct MarkerPair {
  u32 id;
  int kind;
};

const MarkerPair kMarkers[] = {
    {0x13cd95fd, 33},  {0xe9c2a89e, 34},  {0x8372886c, 35},  {0xd3ae71bc, 36},  {0x29a14cdf, 37},  {0x43116c2d, 38},
    {0x895e4245, 39},  {0x73517f26, 40},  {0x19e15fd4, 41},  {0xdb5c44c2, 65},  {0x215379a1, 66},  {0xfafc5fc6, 97},
    {0x00f362a5, 98},  {0x8ebd12cb, 129}, {0x1e020f5a, 130}, {0xe40d3239, 131}, {0x92c6c5df, 132}, {0x68c9f8bc, 133},
    {0x19a9767e, 134}, {0xb6611db0, 135}, {0x4c6e20d3, 136}, {0x363bd6d8, 137},
};
static_assert(sizeof(kMarkers) / sizeof(kMarkers[0]) == 22);

}  // namespace

int SkelBone_StringToType(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < SKELBONE_TYPES; ++i)
    if (std::strcmp(apzSkelBoneNames[i], name) == 0) return i;
  return -1;
}

void SkelBone_TypeToString2(int type, char* out, int outSize) {
  if (outSize <= 0) return;
  std::strncpy(out, apzSkelBoneNames[type], size_t(outSize) - 1);
  out[outSize - 1] = 0;
}

int SkelMarker_GetSkelMarker(int id) {
  for (const MarkerPair& p : kMarkers)
    if (p.id == u32(id)) return p.kind;
  return 0;
}
