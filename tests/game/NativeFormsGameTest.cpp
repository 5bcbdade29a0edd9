// The calls the game's and the save game's natives give a meaning to, each
// made from a script through the call wrapper: none is refused. Each native
// is called with the fewest arguments it reads, with each it may be handed
// besides, with one more than it reads, with every kind it takes as given,
// and with nil and false where it reads a value for truth (what a native
// says of a value it is handed is its own).
#include <gtest/gtest.h>

#include "game/TimeScale.h"
#include "tests/game/NativeRig.h"

namespace native_forms_game_test {

namespace {

using native_rig::Form;

class NativeFormsGame : public native_rig::NativeRig {
 protected:
  void TearDown() override {
    // timescale_set's forms end on the normal speed; a form that went wrong
    // must not slow another test down.
    TimeScale::SetDeltaMultiplier(1.0f);
    native_rig::NativeRig::TearDown();
  }
  static void Expect(const std::vector<Form>& forms) {
    const std::vector<std::string> refused = native_rig::RefusedForms(forms);
    EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
  }
};

TEST_F(NativeFormsGame, TheWorldTakesEveryFormItGivesAMeaningTo) {
  Expect({
      {"world:obj", "'a'"},
      {"world:obj", "'a', 1"},
      {"world:objpos", "'a'"},
      {"world:objpos", "'a', 1"},
      {"world:objmessage", "'a', 'b'"},
      {"world:objmessage", "'a', 'b', 1"},
      {"world:changeskybox", "0"},
      {"world:changeskybox", "'sky'"},
      {"world:changeskybox", "'sky', 1"},
      {"world:skiptitle", "'cam', 'fn'"},
      {"world:skiptitle", "'cam', 'fn', 1"},
      // The alternate start is the argument when it is userdata, else none.
      {"world:setalternatestart", "'m'"},
      {"world:setalternatestart", "nil"},
      {"world:setalternatestart", "1"},
      {"world:setalternatestart", "true"},
      {"world:setalternatestart", "{}"},
      {"world:setalternatestart", "'m', 1"},
      {"world:worldstart", "'m'"},
      {"world:worldstart", "'m', 1"},
      {"world:getselworldcount", ""},
      {"world:getselworldcount", "1"},
      {"world:getselmission", "1"},
      {"world:getselmission", "1, 2"},
      {"world:getselmissiontxt", "1"},
      {"world:getselmissiontxt", "1, 2"},
      {"world:getselmissionthumb", "1"},
      {"world:getselmissionthumb", "1, 2"},
      {"world:getselmissionimage", "1"},
      {"world:getselmissionimage", "1, 2"},
      {"world:dotransition", "'mark', sweep_fn"},
      {"world:dotransition", "'mark', nil"},
      {"world:dotransition", "'mark', sweep_fn, 1"},
      {"world:doresumegame", ""},
      {"world:doresumegame", "1"},
      // One optional argument, without effect.
      {"world:donewgame", ""},
      {"world:donewgame", "1"},
      {"world:donewgame", "'x'"},
      {"world:donewgame", "nil"},
      {"world:donewgame", "1, 2"},
      {"world:doabandongame", ""},
      {"world:doabandongame", "1"},
      {"world:doquittitle", ""},
      {"world:doquittitle", "sweep_fn"},
      {"world:doquittitle", "nil"},
      {"world:doquittitle", "sweep_fn, 1, 2"},
      {"world:docredits", ""},
      {"world:docredits", "1"},
      {"world:endcredits", ""},
      {"world:endcredits", "1"},
      // The time scale says its own words for a value that is no number.
      {"timescale_set", "1"},
      {"timescale_set", ""},
      {"timescale_set", "nil"},
      {"timescale_set", "'x'"},
      {"timescale_set", "1, 2"},
      {"cutscene:isplaying", ""},
      {"cutscene:isplaying", "1"},
      // The narrator's callback is one only when it is a function.
      {"voutil_playvo", "sweep_fn"},
      {"voutil_playvo", "nil"},
      {"voutil_playvo", "sweep_fn, 'tag'"},
      {"voutil_playvo", "sweep_fn, 1"},
      {"voutil_playvo", "sweep_fn, 'tag', sweep_fn"},
      {"voutil_playvo", "sweep_fn, 'tag', 1"},
      {"voutil_playvo", "sweep_fn, 'tag', nil"},
      {"voutil_playvo", "sweep_fn, 'tag', sweep_fn, 1"},
      {"voutil_flushvo", ""},
      {"voutil_flushvo", "1"},
  });
}

TEST_F(NativeFormsGame, TheMissionAndItsManagerTakeEveryFormTheyGiveAMeaningTo) {
  Expect({
      // A next mission that is no userdata, a checkpoint that is no number
      // and an NPC's request that is no table are each said in the native's
      // own words.
      {"mission:finish", "'next'"},
      {"mission:finish", ""},
      {"mission:finish", "1"},
      {"mission:finish", "nil"},
      {"mission:finish", "'next', 1"},
      {"mission:fail", ""},
      {"mission:fail", "1"},
      {"mission:failduetoblackout", ""},
      {"mission:failduetoblackout", "1"},
      {"mission:setcheckpoint", "1"},
      {"mission:setcheckpoint", ""},
      {"mission:setcheckpoint", "'x'"},
      {"mission:setcheckpoint", "1, 2"},
      {"mission:getcheckpoint", ""},
      {"mission:getcheckpoint", "1"},
      {"mission:getdelta", ""},
      {"mission:getdelta", "1"},
      {"mission:aicreatetable", "{}"},
      {"mission:aicreatetable", ""},
      {"mission:aicreatetable", "1"},
      {"mission:aicreatetable", "{}, 1"},
      {"mission:restartcheckpoint", ""},
      {"mission:restartcheckpoint", "1"},
      {"mission:getname", ""},
      {"mission:getname", "1"},
      {"mission:ishub", ""},
      {"mission:ishub", "1"},
      // Read for truth: any non-nil value counts as true.
      {"mission:lockloadingscreen", "true"},
      {"mission:lockloadingscreen", "false"},
      {"mission:lockloadingscreen", "nil"},
      {"mission:lockloadingscreen", ""},
      {"mission:lockloadingscreen", "1"},
      {"mission:lockloadingscreen", "'x'"},
      {"mission:lockloadingscreen", "{}"},
      {"mission:lockloadingscreen", "true, 1"},
      {"mission:loadanim", "\"f.dat\""},
      {"mission:loadanim", "\"f.dat\", sweep_fn"},
      {"mission:loadanim", "\"f.dat\", nil"},
      {"mission:loadanim", "\"f.dat\", sweep_fn, 1"},
      {"mission:unloadanim", "\"f.dat\""},
      {"mission:unloadanim", "\"f.dat\", 1"},
      {"mission:getanimcount", ""},
      {"mission:getanimcount", "1"},
      {"missionmgr:startcountdown", "1"},
      {"missionmgr:startcountdown", "1, 2"},
      {"missionmgr:stopcountdown", ""},
      {"missionmgr:stopcountdown", "1"},
      {"missionmgr:countdown", ""},
      {"missionmgr:countdown", "1"},
      {"missionmgr:addcountdowntime", "1"},
      {"missionmgr:addcountdowntime", "1, 2"},
      {"missionmgr:setcountdowncallback", "sweep_fn"},
      {"missionmgr:setcountdowncallback", "nil"},
      {"missionmgr:setcountdowncallback", "sweep_fn, 1"},
      {"missionmgr:getcurrentmission", ""},
      {"missionmgr:getcurrentmission", "1"},
      // An auto-save when the first is true; else a save to the slot, whose
      // callback is the one argument when it is the only one.
      {"missionmgr:savegame", ""},
      {"missionmgr:savegame", "true"},
      {"missionmgr:savegame", "true, sweep_fn"},
      {"missionmgr:savegame", "true, 1"},
      {"missionmgr:savegame", "sweep_fn"},
      {"missionmgr:savegame", "false"},
      {"missionmgr:savegame", "nil"},
      {"missionmgr:savegame", "1"},
      {"missionmgr:savegame", "{}"},
      {"missionmgr:savegame", "false, sweep_fn"},
      {"missionmgr:savegame", "false, 1"},
      {"missionmgr:savegame", "true, sweep_fn, 1"},
      {"missionmgr:accessprofiledata", "true"},
      {"missionmgr:accessprofiledata", "false"},
      {"missionmgr:accessprofiledata", "nil"},
      {"missionmgr:accessprofiledata", "1"},
      {"missionmgr:accessprofiledata", "true, 1"},
      // loadgame(slot [, argument [, callback]]).
      {"missionmgr:loadgame", "1"},
      {"missionmgr:loadgame", "1, 0"},
      {"missionmgr:loadgame", "1, 'arg'"},
      {"missionmgr:loadgame", "1, nil"},
      {"missionmgr:loadgame", "1, 0, sweep_fn"},
      {"missionmgr:loadgame", "1, 'arg', sweep_fn"},
      {"missionmgr:loadgame", "1, true, sweep_fn"},
      {"missionmgr:loadgame", "1, 0, sweep_fn, 1"},
      {"missionmgr:dogonextlevel", ""},
      {"missionmgr:dogonextlevel", "1"},
      {"missionmgr:isgameloaded", ""},
      {"missionmgr:isgameloaded", "1"},
      // Any other count of arguments is said in the native's own words.
      {"missionmgr:startspecialscene", "'t', 1"},
      {"missionmgr:startspecialscene", "'t', 1, sweep_fn"},
      {"missionmgr:startspecialscene", "'t', 1, sweep_fn, true"},
      {"missionmgr:startspecialscene", "'t', 1, sweep_fn, false"},
      {"missionmgr:startspecialscene", "'t', 1, sweep_fn, nil"},
      {"missionmgr:startspecialscene", "'t', 1, sweep_fn, 1"},
      {"missionmgr:startspecialscene", ""},
      {"missionmgr:startspecialscene", "'t'"},
      {"missionmgr:startspecialscene", "'t', 1, sweep_fn, true, 1"},
  });
}

TEST_F(NativeFormsGame, InputAndHighScoresTakeEveryFormTheyGiveAMeaningTo) {
  Expect({
      // The flags are read for truth.
      {"inputmgr:scriptusecurrentbuttons", "true"},
      {"inputmgr:scriptusecurrentbuttons", "false"},
      {"inputmgr:scriptusecurrentbuttons", "nil"},
      {"inputmgr:scriptusecurrentbuttons", "1"},
      {"inputmgr:scriptusecurrentbuttons", "true, 1"},
      {"inputmgr:scriptuserepeatbuttons", "true"},
      {"inputmgr:scriptuserepeatbuttons", "false"},
      {"inputmgr:scriptuserepeatbuttons", "nil"},
      {"inputmgr:scriptuserepeatbuttons", "1"},
      {"inputmgr:scriptuserepeatbuttons", "true, 1"},
      // nil clears the channel, any other value that is no function changes
      // nothing.
      {"inputmgr:setinputcb", "1, sweep_fn"},
      {"inputmgr:setinputcb", "1, sweep_fn, 0"},
      {"inputmgr:setinputcb", "1, sweep_fn, true"},
      {"inputmgr:setinputcb", "1, sweep_fn, nil"},
      {"inputmgr:setinputcb", "1, nil"},
      {"inputmgr:setinputcb", "1, 5"},
      {"inputmgr:setinputcb", "1, 'x'"},
      {"inputmgr:setinputcb", "1, sweep_fn, 1, 2"},
      {"inputmgr:enablechannel", "0"},
      {"inputmgr:enablechannel", "0, 1"},
      {"inputmgr:enableallchannels", ""},
      {"inputmgr:enableallchannels", "1"},
      {"inputmgr:disablechannel", "0"},
      {"inputmgr:disablechannel", "0, 1"},
      {"inputmgr:disableunusedchannels", ""},
      {"inputmgr:disableunusedchannels", "1"},
      {"inputmgr:assignplayertochannel", "1, 0"},
      {"inputmgr:assignplayertochannel", "1, 0, 1"},
      {"inputmgr:autoassignplayerstochannels", "1"},
      {"inputmgr:autoassignplayerstochannels", "1, 1"},
      {"inputmgr:unassignallplayers", ""},
      {"inputmgr:unassignallplayers", "1"},
      {"inputmgr:unassignplayer", "1"},
      {"inputmgr:unassignplayer", "1, 1"},
      {"inputmgr:getnumconnectedcontrollers", ""},
      {"inputmgr:getnumconnectedcontrollers", "1"},
      {"inputmgr:getplayerchannel", "1"},
      {"inputmgr:getplayerchannel", "1, 1"},
      {"inputmgr:rumble", "1, 1, 1"},
      {"inputmgr:rumble", "1, 1, 1, 1"},
      {"inputmgr:stoprumble", ""},
      {"inputmgr:stoprumble", "1"},
      {"inputmgr:ischannelconnected", "0"},
      {"inputmgr:ischannelconnected", "0, 1"},
      {"inputmgr:setwiiremotelefthand", "1, true"},
      {"inputmgr:setwiiremotelefthand", "1, false"},
      {"inputmgr:setwiiremotelefthand", "1, nil"},
      {"inputmgr:setwiiremotelefthand", "1, 1"},
      {"inputmgr:setwiiremotelefthand", "1, true, 1"},
      {"inputmgr:sendwiispeakerdata", "'Open', 0"},
      {"inputmgr:sendwiispeakerdata", "'Open', 0, 1"},
      // A board's key is the raw value it is handed, of any kind.
      {"highscore:addentry", "'k', \"n\", 1"},
      {"highscore:addentry", "'k', sweep_wide, 1"},
      {"highscore:addentry", "1, \"n\", 1"},
      {"highscore:addentry", "true, \"n\", 1"},
      {"highscore:addentry", "'k', \"n\", 1, 2"},
      {"highscore:replaceentry", "'k', 1, sweep_wide, 1"},
      {"highscore:replaceentry", "1, 1, sweep_wide, 1"},
      {"highscore:replaceentry", "'k', 1, sweep_wide, 1, 2"},
      {"highscore:getplayername", "'k', 1"},
      {"highscore:getplayername", "1, 1"},
      {"highscore:getplayername", "'k', 1, 2"},
      {"highscore:getvalue", "'k', 1"},
      {"highscore:getvalue", "1, 1"},
      {"highscore:getvalue", "'k', 1, 2"},
      {"highscore:savedata", ""},
      {"highscore:savedata", "1"},
      {"highscore:loaddata", ""},
      {"highscore:loaddata", "1"},
  });
}

TEST_F(NativeFormsGame, TheGamesComponentsTakeEveryFormTheyGiveAMeaningTo) {
  Expect({
      // A value of a kind the method does not take is said in its own words,
      // or, where its rules say so, changes nothing.
      {"projectileinput:setrefiretime", "0.3"},
      {"projectileinput:setrefiretime", ""},
      {"projectileinput:setrefiretime", "'x'"},
      {"projectileinput:setrefiretime", "0.3, 1"},
      {"projectileinput:setreticleenabled", "true"},
      {"projectileinput:setreticleenabled", "false"},
      {"projectileinput:setreticleenabled", ""},
      {"projectileinput:setreticleenabled", "1"},
      {"projectileinput:setreticleenabled", "true, 1"},
      {"projectileinput:setreticlecolor", "1, 1, 1, 1"},
      {"projectileinput:setreticlecolor", "1, 1, 1"},
      {"projectileinput:setreticlecolor", "'r', 1, true, 1"},
      {"projectileinput:setreticlecolor", "1, 1, 1, 1, 1"},
      {"projectileinput:setforcemtxupdate", "1"},
      {"projectileinput:setforcemtxupdate", ""},
      {"projectileinput:setforcemtxupdate", "true"},
      {"projectileinput:setforcemtxupdate", "1, 1"},
      {"inputdepth:updateaimcorrection", "{}, {}, {}"},
      {"inputdepth:updateaimcorrection", ""},
      {"inputdepth:updateaimcorrection", "1, 2, 3"},
      {"inputdepth:updateaimcorrection", "{}, {}, {}, 1"},
      {"inputdepth:setcorrectionenabled", "1"},
      {"inputdepth:setcorrectionenabled", ""},
      {"inputdepth:setcorrectionenabled", "'x'"},
      {"inputdepth:setcorrectionenabled", "1, 1"},
      // Numbers read with no check of their kind: any value is a number.
      {"speedlimiter:setspeedmin", "1"},
      {"speedlimiter:setspeedmin", "'x'"},
      {"speedlimiter:setspeedmin", "true"},
      {"speedlimiter:setspeedmin", "1, 1"},
      {"speedlimiter:setspeedmax", "1"},
      {"speedlimiter:setspeedmax", "'x'"},
      {"speedlimiter:setspeedmax", "true"},
      {"speedlimiter:setspeedmax", "1, 1"},
      {"inputthrow:setcolor", "1, 1, 1"},
      {"inputthrow:setcolor", "'r', true, nil"},
      {"inputthrow:setcolor", "1, 1, 1, 1"},
      {"target:setpoints", "1"},
      {"target:setpoints", "1, 1"},
      {"target:getpoints", ""},
      {"target:getpoints", "1"},
      {"target:getmeshcolorcomp", ""},
      {"target:getmeshcolorcomp", "1"},
      {"camera:setspeed", "1"},
      {"camera:setspeed", "1, 1"},
      {"interact:lastinteracter", ""},
      {"interact:lastinteracter", "1"},
  });
}

TEST_F(NativeFormsGame, TheSaveGameTakesEveryFormItGivesAMeaningTo) {
  Expect({
      {"savegame:allowupdates", "true"},
      {"savegame:allowupdates", "false"},
      {"savegame:allowupdates", "nil"},
      {"savegame:allowupdates", "1"},
      {"savegame:allowupdates", "true, 1"},
      // No argument clears the callback, one sets it, others change nothing.
      {"savegame:setdeletecb", ""},
      {"savegame:setdeletecb", "sweep_fn"},
      {"savegame:setdeletecb", "sweep_fn, 1"},
      {"savegame:setloadprofilescb", ""},
      {"savegame:setloadprofilescb", "sweep_fn"},
      {"savegame:setloadprofilescb", "sweep_fn, 1"},
      {"savegame:setsavecb", ""},
      {"savegame:setsavecb", "sweep_fn"},
      {"savegame:setsavecb", "sweep_fn, 1"},
      {"savegame:isautosaveon", ""},
      {"savegame:isautosaveon", "1"},
      {"savegame:setautosave", "true"},
      {"savegame:setautosave", "false"},
      {"savegame:setautosave", "nil"},
      {"savegame:setautosave", "1"},
      {"savegame:setautosave", "true, 1"},
      // The flag is a boolean's value, 1 for any other value but nil.
      {"savegame:doaction", "0"},
      {"savegame:doaction", "0, true"},
      {"savegame:doaction", "0, false"},
      {"savegame:doaction", "0, nil"},
      {"savegame:doaction", "0, 'yes'"},
      {"savegame:doaction", "0, {}"},
      {"savegame:doaction", "0, 1"},
      {"savegame:doaction", "0, sweep_fn"},
      {"savegame:doaction", "0, true, 1"},
      {"savegame:getprogress", ""},
      {"savegame:getprogress", "1"},
      {"savegame:getsavesize", ""},
      {"savegame:getsavesize", "1"},
      {"savegame:useingameprofiles", ""},
      {"savegame:useingameprofiles", "1"},
  });
}

}  // namespace

}  // namespace native_forms_game_test
