// The calls the script language's own functions and the engine's script
// classes (sound, text textures, lights, animation trees, components,
// containers, streaming) give a meaning to, each made from a script through
// the call wrapper: none is refused (what a native says of a value it is
// handed is its own). For each native: the fewest arguments, each optional
// one, one extra, each kind it takes as given, nil and false where it reads
// truth, and the counts it has its own words for.
#include <gtest/gtest.h>

#include "tests/game/NativeRig.h"

namespace native_forms_script_test {

namespace {

using native_rig::Form;
using NativeForms = native_rig::NativeRig;

void ExpectNoneRefused(const std::vector<Form>& forms) {
  const std::vector<std::string> refused = native_rig::RefusedForms(forms);
  EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
}

TEST_F(NativeForms, TheLanguagesFunctionsTakeEveryFormTheyGiveAMeaningTo) {
  ExpectNoneRefused({
      {"print", ""},
      {"print", "1, \"a\", nil, {}, 'id', sweep_fn"},
      {"random", ""},
      {"random", "1"},
      {"timestamp", ""},
      {"timestamp", "1"},
      // irandom says its own words of a value that is no number, or none
      // above 0.
      {"irandom", "3"},
      {"irandom", "3, 4"},
      {"irandom", "0"},
      {"irandom", "nil"},
      {"irandom", "\"5\""},
      {"irandom", "'five'"},
      {"irandom", "{}"},
      {"crc32", "\"name\""},
      {"crc32", "\"name\", 1"},
      {"crc32", "12"},
      {"crc32", "nil"},
      {"crc32", "'name'"},
      {"vdist", "{x = 1}, {y = 2}"},
      {"vdist", "{}, {}, 3"},
      {"vdist", "1, 2"},
      {"vdist", "nil, {}"},
      // mod and fmod say theirs and still compute from the payloads.
      {"mod", "7, 4"},
      {"mod", "7, 4, 99"},
      {"mod", "0x40E00000, 0x40400000"},
      {"mod", "true, \"a\""},
      {"mod", "nil, 2"},
      {"fmod", "7, 4"},
      {"fmod", "7, 4, 99"},
      {"fmod", "0x40E00000, 0x40400000"},
      {"fmod", "{}, false"},
      {"createtimer", "sweep_fn, 1, 1"},
      {"createtimer", "sweep_fn, 1, 0, 5"},
      {"createtimer", "sweep_fn, 1, 100000"},
      {"createtimer", "sweep_fn, 1, -100000"},
      {"tarnik_printstats", ""},
      {"tarnik_printstats", "1"},
      {"tarnik_resetstats", ""},
      {"tarnik_resetstats", "1"},
      {"tarnik_printallvars", ""},
      {"tarnik_printallvars", "1"},
      {"iscreated", "nil"},
      {"iscreated", "{}"},
      {"iscreated", "1, 2"},
      {"istable", "nil"},
      {"istable", "{}, 2"},
      {"istable", "'id'"},
      {"isuserdata", "'id'"},
      {"isuserdata", "false"},
      {"isuserdata", "1, 2"},
      // The payload word: each pause is followed by what resumes it.
      {"pausescripttimer", "true"},
      {"pausescripttimer", "nil"},
      {"pausescripttimer", "1"},
      {"pausescripttimer", "0"},
      {"pausescripttimer", "{}"},
      {"pausescripttimer", "false"},
      {"pausescripttimer", "'id', 1"},
      {"pausescripttimer", "false, 1"},
      {"timer:destroy", ""},
      {"timer:destroy", "1"},
  });
  EXPECT_EQ(DScriptMgr::mvPauseRefCount, 0);
}

TEST_F(NativeForms, TheSoundManagerTakesEveryFormItGivesAMeaningTo) {
  ExpectNoneRefused({
      // A sound, a handle, a group and a flag are taken as given.
      {"soundmgr:play", "'ping'"},
      {"soundmgr:play", "1"},
      {"soundmgr:play", "nil"},
      {"soundmgr:play", "'ping', {x = 1, y = 2, z = 3}"},
      {"soundmgr:play", "'ping', 1, 2, 3"},
      // Counts play has its own words for.
      {"soundmgr:play", ""},
      {"soundmgr:play", "'ping', 1, 2"},
      {"soundmgr:play", "'ping', 1, 2, 3, 4"},
      {"soundmgr:stop", "0x0"},
      {"soundmgr:stop", "nil"},
      {"soundmgr:stop", "0x0, true"},
      {"soundmgr:stop", "0x0, 1"},
      {"soundmgr:stop", "0x0, nil"},
      {"soundmgr:stop", "0x0, false"},
      {"soundmgr:stop", ""},
      {"soundmgr:stop", "0x0, true, 1"},
      {"soundmgr:stopall", ""},
      {"soundmgr:stopall", "1"},
      {"soundmgr:isplaying", "0x0"},
      {"soundmgr:isplaying", "nil"},
      {"soundmgr:isplaying", "1"},
      {"soundmgr:isplaying", "0x0, 1"},
      {"soundmgr:enableducking", "true"},
      {"soundmgr:enableducking", "1"},
      {"soundmgr:enableducking", "nil"},
      {"soundmgr:enableducking", "0"},
      {"soundmgr:enableducking", "false, 1"},
      {"soundmgr:handleeventgroup", "'group', true"},
      {"soundmgr:handleeventgroup", "'group', false, sweep_fn"},
      {"soundmgr:handleeventgroup", "'group', 1, nil"},
      {"soundmgr:handleeventgroup", "1, nil"},
      {"soundmgr:handleeventgroup", "'group', 0, sweep_fn, 1"},
      {"soundmgr:playonremote", "'ping', 1"},
      {"soundmgr:playonremote", "1, 2"},
      {"soundmgr:playonremote", "nil, 1, 5"},
  });
}

TEST_F(NativeForms, TheEnginesClassesTakeEveryFormTheyGiveAMeaningTo) {
  ExpectNoneRefused({
      // Text textures: alignments and the size are identifiers taken as given.
      {"textmgr:settexttexture", "0, 32, 8, 12, \"a\", 'left', 'top', 'small'"},
      {"textmgr:settexttexture", "0, 32, 8, 12, 'text_id', 1, 2, 3"},
      {"textmgr:settexttexture", "0, 32, 8, 12, \"%d %d\", nil, false, 'small', 1, 2"},
      {"textmgr:settexttexture", "0, 32, 8, 12, \"%d\", 'left', 'top', 'small', 1, 2, 3, 4, 5"},
      {"textmgr:cleartexttexture", "0"},
      {"textmgr:cleartexttexture", "0, 1"},
      {"textmgr:resetmeshtexture", "'entity', 0"},
      {"textmgr:resetmeshtexture", "5, 0, 1"},
      {"textmgr:applytexttexture", "0, 'entity', 0, 1, 1, 1, 1"},
      {"textmgr:applytexttexture", "0, 5, 0, 1, 1, 1, 1, 1"},
      {"extlightmgr_setlight", "'light', 1"},
      {"extlightmgr_setlight", "'light', 0, 1"},
      {"skelanimcache_printstats", ""},
      {"skelanimcache_printstats", "1"},
      {"citymgr_streaming", ""},
      {"citymgr_streaming", "1"},
      // The tree's nodes say their own words of another kind.
      {"animtreeskelanim:setanim", "'walk'"},
      {"animtreeskelanim:setanim", "nil"},
      {"animtreeskelanim:setanim", "1"},
      {"animtreeskelanim:setanim", "'walk', 1"},
      {"animtreeskelanim:setpause", "true"},
      {"animtreeskelanim:setpause", "nil"},
      {"animtreeskelanim:setpause", "1, 2"},
      {"animtreeskelanim:setloop", "false"},
      {"animtreeskelanim:setloop", "0"},
      {"animtreeskelanim:setspeed", "1"},
      {"animtreeskelanim:setspeed", "'fast', 2"},
      {"animtreeskelanim:settime", "0.5"},
      {"animtreeskelanim:settime", "nil"},
      {"animtreeskelanim:gettime", ""},
      {"animtreeskelanim:gettime", "1"},
      {"animtreeskelanim:getduration", ""},
      {"animtreeskelanim:getduration", "1"},
      {"animtreemasker:setmask", "'mask'"},
      {"animtreemasker:setmask", "nil"},
      {"animtreemasker:setmask", "{}, 1"},
      {"animtreetransition:start", "0.5"},
      {"animtreetransition:start", "true, 1"},
      // Components that read their numbers' payloads without a check, or
      // say their own words of another kind.
      {"animator:playto", "0.5"},
      {"animator:playto", "'x', 1"},
      {"animator:playtoshortest", "0.5"},
      {"animator:playtoshortest", "nil"},
      {"animator:stop", ""},
      {"animator:stop", "1"},
      {"animator:setat", "0.5"},
      {"animator:setat", "true"},
      {"animator:setspeed", "2"},
      {"animator:setspeed", "{}"},
      {"animator:gettime", ""},
      {"animator:gettime", "1"},
      {"uvscroll:modifyu", "0.25"},
      {"uvscroll:modifyu", "\"a\""},
      {"uvscroll:modifyv", "0.25, 1"},
      {"uvscroll:setu", "nil"},
      {"uvscroll:setv", "1"},
      {"uvscroll:getu", ""},
      {"uvscroll:getv", "1"},
      {"heat:set", "1"},
      {"heat:set", "'hot'"},
      {"heat:set", "1, 2"},
      {"meshcolor:setcolor", "1, 0.5, 0"},
      {"meshcolor:setcolor", "'r', true, nil, 1"},
      {"impulse:setforce", "2"},
      {"impulse:setforce", "2, 3"},
      {"health:sethp", "10"},
      {"health:sethp", ""},
      {"health:sethp", "\"ten\""},
      {"health:sethp", "10, 1"},
      {"health:gethp", ""},
      {"health:gethp", "1"},
      {"trail:setcolor", "1, 1, 1, 1"},
      {"trail:setcolor", "1, 1, 1, nil, 5"},
      {"trail:setwidth", "1, 2"},
      {"trail:setwidth", "true, 'w', 3"},
      {"particles_start", "{}"},
      {"particles_start", "{}, 1"},
      {"particles_stop", "{}"},
      {"particles_stop", "{}, 1"},
      {"particles_setlocalposnormal", "{}, {x = 1}, {z = 1}"},
      {"particles_setlocalposnormal", "{}, 1, nil"},
      {"particles_setlocalposnormal", "{}, {}, {}, 1"},
      {"particles_settexture", "{}, 'smoke'"},
      {"particles_settexture", "{}, 1"},
      {"particles_settexture", "{}, 'smoke', 1"},
      // Containers: the forms message and name tell apart by count, and
      // the words addchild, removechild and create say of another kind.
      {"componentcontainer:name", ""},
      {"componentcontainer:name", "true"},
      {"componentcontainer:name", "1"},
      {"componentcontainer:name", "nil"},
      {"componentcontainer:message", "'start'"},
      {"componentcontainer:message", "'start', true"},
      {"componentcontainer:message", "'start', 1"},
      {"componentcontainer:message", ""},
      {"componentcontainer:message", "1"},
      {"componentcontainer:message", "'start', true, 1"},
      {"componentcontainer:release", ""},
      {"componentcontainer:release", "1"},
      {"componentcontainer:addchild", "{}, true, false"},
      {"componentcontainer:addchild", "{}, true, false, 1"},
      {"componentcontainer:addchild", "1, nil, 'x'"},
      {"componentcontainer:addchild", ""},
      {"componentcontainer:removechild", "{}"},
      {"componentcontainer:removechild", "1"},
      {"componentcontainer:removechild", ""},
      {"componentcontainer:isattached", ""},
      {"componentcontainer:isattached", "1"},
      {"componentcontainer:getposition", ""},
      {"componentcontainer:getposition", "1"},
      {"componentcontainer:setposition", "{x = 1}"},
      {"componentcontainer:setposition", "{}, 1"},
      {"componentcontainer:copymatrix", "{}"},
      {"componentcontainer:copymatrix", "{}, 1"},
      {"componentcontainer:reset", ""},
      {"componentcontainer:reset", "1"},
      {"componentmgr:create", "'nosuch', {x = 1}, true"},
      {"componentmgr:create", "'nosuch', {x = 1}, false, 1"},
      {"componentmgr:create", "1, 2, 3"},
      {"componentmgr:create", ""},
      {"componentmgr:createfromrominstance", "'nosuch', {}, true"},
      {"componentmgr:createfromrominstance", "'nosuch', {}, true, 1"},
      {"componentmgr:createfromrominstance", "nil, nil, nil"},
  });
}

}  // namespace

}  // namespace native_forms_script_test
