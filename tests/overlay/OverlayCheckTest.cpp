// The overlay's check walk: a sound set of layers, lists and buttons passes,
// and each kind of damage to them is named. Every case puts the stores back
// as they were before the overlay goes, so that each element is deleted once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/overlay/OverlayRig.h"

namespace overlay_check_test {

using namespace overlay_rig;
using testing::HasSubstr;

// Sets up an overlay holding every kind of store the check walks, then damages one thing at a time
// and reads what the check prints. SetUp fills the layers, the preload and streamed lists and both
// button arrays; Check returns the verdict together with the printed text. Keep and PutBack
// bracket the damage, so each case starts from the same stores and the overlay is torn down with
// them whole.
class OverlayCheck : public OverlayRig {
 protected:
  // Elements in layers 0, 3 and 10, one filed from the preload list (and so
  // streamed) into layer 1, one still waiting there, and a button in each
  // array.
  void SetUp() override {
    OverlayRig::SetUp();
    for (int layer : {0, 3, 10}) elements_.push_back(Add(layer));
    ProbeElement* streamed = new ProbeElement(1);
    overlay->AddPreloadElement(streamed);
    // Called for its effect, not its answer: this pass files the ready element into its layer and
    // the streamed list. It runs before the waiting element is added, which therefore sits alone
    // in preload slot 0.
    overlay->IsPreloadFinished();
    elements_.push_back(streamed);
    waiting_ = new ProbeElement(2);
    waiting_->ready = false;
    overlay->AddPreloadElement(waiting_);
    // The last argument picks the array: 0 the ordinary buttons, 1 the system buttons.
    overlay->AddButton(button_ = new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 0);
    overlay->AddButton(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 1);
  }

  bool Check(std::string* text) {
    OutputCapture out;
    const bool sound = Overlay_Check(overlay);
    *text = out.Take();
    return sound;
  }

  // What a case may damage, kept to be put back.
  struct Stores {
    // Plain pointers, owning nothing: a copy of the slots, not of the elements.
    OverlayElement* layers[OVERLAY_LAYERS][OVERLAY_LAYER_SIZE];
    int layerCount[OVERLAY_LAYERS];
    OverlayElement *preload[OVERLAY_LIST_SIZE], *streamed[OVERLAY_LIST_SIZE];
    u16 preloadCount, streamedCount;
    ButtonElement *buttons[OVERLAY_BUTTONS], *system[OVERLAY_SYSTEM_BUTTONS];
    int buttonCount, systemCount;
  };
  // Copies whole arrays, not just the counted slots, because one case fills a slot past its count.
  Stores Keep() const {
    Stores s;
    std::memcpy(s.layers, overlay->mapLayers, sizeof s.layers);
    std::memcpy(s.layerCount, overlay->maLayerCount, sizeof s.layerCount);
    std::memcpy(s.preload, overlay->mapPreload, sizeof s.preload);
    std::memcpy(s.streamed, overlay->mapStreamed, sizeof s.streamed);
    std::memcpy(s.buttons, overlay->mapButtons, sizeof s.buttons);
    std::memcpy(s.system, overlay->mapSystemButtons, sizeof s.system);
    s.preloadCount = overlay->mnPreloadCount;
    s.streamedCount = overlay->mnStreamedCount;
    s.buttonCount = overlay->miButtonCount;
    s.systemCount = overlay->miSystemButtonCount;
    return s;
  }
  void PutBack(const Stores& s) {
    std::memcpy(overlay->mapLayers, s.layers, sizeof s.layers);
    std::memcpy(overlay->maLayerCount, s.layerCount, sizeof s.layerCount);
    std::memcpy(overlay->mapPreload, s.preload, sizeof s.preload);
    std::memcpy(overlay->mapStreamed, s.streamed, sizeof s.streamed);
    std::memcpy(overlay->mapButtons, s.buttons, sizeof s.buttons);
    std::memcpy(overlay->mapSystemButtons, s.system, sizeof s.system);
    overlay->mnPreloadCount = s.preloadCount;
    overlay->mnStreamedCount = s.streamedCount;
    overlay->miButtonCount = s.buttonCount;
    overlay->miSystemButtonCount = s.systemCount;
    // These fields live in the elements, outside Stores, so they are reset by hand; -1 means no
    // move is waiting. A new case that changes another element field needs its reset here too.
    for (OverlayElement* e : elements_) {
      e->removed_ = 0;
      e->pendingLayer_ = -1;
    }
    // The element added to layer 3, whose layer field one case sets to 4.
    elements_[1]->miLayer = 3;
  }

  // In order of adding: layers 0, 3 and 10, then the streamed one in layer 1. The cases rely on
  // these indices.
  std::vector<OverlayElement*> elements_;
  ProbeElement* waiting_ = nullptr;
  ButtonElement* button_ = nullptr;
};

TEST_F(OverlayCheck, SoundStoresPass) {
  std::string text;
  EXPECT_TRUE(Check(&text)) << text;
  EXPECT_EQ(text, "");
  // The preload pass in SetUp filed one element, so a case that appends to the streamed list
  // damages slot 1.
  EXPECT_EQ(overlay->mnStreamedCount, 1);
  EXPECT_TRUE(Overlay_Check(nullptr));
}

TEST_F(OverlayCheck, DamagedStoresAreNamed) {
  Overlay* o = overlay;
  const std::vector<OverlayElement*>& e = elements_;
  // Each fault is a part of the expected text and depends on what SetUp stored. For example, e[0]
  // appended to the empty layer 5 is reported as already in layer 0 slot 0.
  const struct {
    const char* what;
    std::function<void()> damage;
    std::string fault;
  } kCases[] = {
      {"an element in two layers", [&] { o->mapLayers[5][o->maLayerCount[5]++] = e[0]; }, "already in layer 0 slot 0"},
      {"an element in a layer and waiting", [&] { o->mapPreload[o->mnPreloadCount++] = e[0]; }, "preload slot 1 holds"},
      {"a layer field that names another layer", [&] { e[1]->miLayer = 4; },
       "layer 3 slot 0 holds an element of layer 4"},
      {"a count past its array", [&] { o->maLayerCount[2] = OVERLAY_LAYER_SIZE + 1; }, "layer 2 counts 65 of 64 slots"},
      {"a slot past the count still filled", [&] { o->mapLayers[0][1] = e[1]; }, "layer 0 slot 1 past its 1 holds"},
      {"an empty slot within the count", [&] { o->maLayerCount[6] = 1; }, "layer 6 slot 0 of 1 is empty"},
      {"a streamed element in no layer", [&] { o->mapStreamed[o->mnStreamedCount++] = waiting_; },
       "streamed slot 1 holds"},
      {"a button in both arrays", [&] { o->mapSystemButtons[o->miSystemButtonCount++] = button_; },
       "system buttons slot 1 holds"},
      {"a removal left after its pass", [&] { e[2]->removed_ = 1; },
       "layer 10 slot 0 holds an element removed after its pass"},
      {"a move left after its pass", [&] { e[0]->pendingLayer_ = 2; }, "layer 0 slot 0 waits to move after its pass"},
  };
  const Stores kept = Keep();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.damage();
    std::string text;
    // EXPECT, not ASSERT, so that a failed case still reaches PutBack.
    EXPECT_FALSE(Check(&text));
    EXPECT_THAT(text, HasSubstr("Overlay_Check - Error: overlay "));
    EXPECT_THAT(text, HasSubstr(c.fault));
    PutBack(kept);
  }
  std::string text;
  // Shows that PutBack undid every case, including the last.
  EXPECT_TRUE(Check(&text)) << "put back: " << text;
}

}  // namespace overlay_check_test
