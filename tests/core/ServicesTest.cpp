#include <gtest/gtest.h>

#include "core/Services.h"

namespace services_test {

struct Body {
  float x = 0;
};

struct Asked {
  int (*count)(Body* body) = Services_Unset;
  int (*state)(Body* body) = Services_Answer<-1>;
  float (*influence)() = Services_Answer<1>;
  const Body* (*self)(Body* body) = Services_Unset;
  void (*move)(Body* body, float x) = Services_Unset;
  void (*where)(Body* body, Body* out) = [](Body*, Body* out) { *out = {}; };
};

TEST(Services, EveryEntryAnswersAndAHandedNullTakesItsUnsetAnswer) {
  Body body{3};
  Body out{7};
  Asked inForce;
  // Unset: each entry gives its own answer and does nothing else.
  Services_Copy(&inForce, nullptr);
  EXPECT_EQ(inForce.count(&body), 0);
  EXPECT_EQ(inForce.state(&body), -1);
  EXPECT_EQ(inForce.influence(), 1.0f);
  EXPECT_EQ(inForce.self(&body), nullptr);
  inForce.move(&body, 5);
  EXPECT_EQ(body.x, 3);
  inForce.where(&body, &out);
  EXPECT_EQ(out.x, 0);

  // Handed: the set entries answer, and one handed as null (as a caller
  // building the record field by field may leave it) takes its unset answer.
  Asked handed;
  handed.count = [](Body* b) { return int(b->x); };
  handed.move = [](Body* b, float x) { b->x = x; };
  handed.state = nullptr;
  handed.self = nullptr;
  Services_Copy(&inForce, &handed);
  EXPECT_EQ(inForce.count(&body), 3);
  inForce.move(&body, 5);
  EXPECT_EQ(body.x, 5);
  EXPECT_EQ(inForce.state(&body), -1);
  EXPECT_EQ(inForce.self(&body), nullptr);
  EXPECT_EQ(inForce.influence(), 1.0f);
  EXPECT_EQ(handed.state, nullptr) << "the handed record is left as it was";
}

#ifdef BRASH_ASSERTS
struct Unanswered {
  int (*count)() = Services_Unset;
  int (*forgotten)() = nullptr;
};

TEST(ServicesDeathTest, AFieldWithoutItsUnsetAnswerIsCaught) {
  Unanswered inForce;
  EXPECT_DEATH(Services_Copy(&inForce, nullptr), "every field of a services record has its unset answer");
}
#endif

}  // namespace services_test
