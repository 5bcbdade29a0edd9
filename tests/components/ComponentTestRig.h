// What the component type tests of this folder share: the rig brought up
// with archetypes of the test's own, a component of a container by type,
// parameter records applied to one component, and the messages a container
// received.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entity/Component.h"
#include "entity/ComponentContainer.h"
#include "tests/entity/ArchetypeProbe.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

class ComponentTypeTest : public testing::Test {
 protected:
  // The archetypes of the test, read once the rig is up.
  explicit ComponentTypeTest(const char* xml) : xml_(xml) {}
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(xml_);
  }
  void TearDown() override {
    chains_.clear();
    ComponentRig_Down();
  }

  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
  // Applies records to the component (the last one is marked last); list
  // parameters point into the records, which live until the test ends.
  void Set(Component* c, std::vector<ChainRecord> records) {
    records.back().flags |= COMPONENTHEADER_LAST;
    chains_.push_back(std::make_unique<GameBytes>(Chain(records)));
    c->LoadParams(chains_.back()->Chain(), 1);
  }
  static ChainRecord Word(u32 key, u32 value) { return {key, 2, 0, Words({value})}; }
  static ChainRecord List(u32 key, std::initializer_list<u32> items) {
    std::vector<u8> bytes = Words({u32(items.size())});
    std::vector<u8> rest = Words(items);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return {key, 6, 0, bytes};
  }
  // The messages the container received, in order; from, when given, on.
  static std::vector<u32> Received(const ComponentContainer* c, size_t from = 0) {
    std::vector<u32> out;
    const std::vector<RigMessage>& all = ComponentRig_Messages();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].container == c->id) out.push_back(all[i].msg);
    return out;
  }
  static int Count(const ComponentContainer* c, u32 msg) {
    int n = 0;
    for (u32 m : Received(c))
      if (m == msg) ++n;
    return n;
  }

 private:
  const char* xml_;
  std::vector<std::unique_ptr<GameBytes>> chains_;
};
