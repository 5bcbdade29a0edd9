// The stage of the remote-driven inputs: the placed rig with the game's
// component types and the test's archetypes, one dart instance (a unit box)
// on the test disc, the streams running, and player 1 on channel 0.
#pragma once

#include <gtest/gtest.h>

#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/OutputCapture.h"

class RemoteRig : public PlacedRig {
 protected:
  void Up(const char* archetypes, u32 dart) {
    PlacedRig::SetUp();
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(archetypes);
    }
    Place({dart, "dart", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    StartStreams();
    ControllerMgr::CreateInstance();
    ASSERT_NE(ControllerMgr::mpInstance, nullptr);
    ControllerMgr::mpInstance->AssignPlayerToChannel(1, 0);
    input_ = ControllerMgr::mpInstance->playerInput[0];
    ASSERT_NE(input_, nullptr);
  }
  void Down() {
    ComponentRig_Down();
    ControllerMgr::DestroyInstance();
    PlacedRig::TearDown();
  }

  Input* input_ = nullptr;
};
