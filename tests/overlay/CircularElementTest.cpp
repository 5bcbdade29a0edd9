/*
 * Checks the vertex strips a circular gauge draws. Each test files a half ring on the overlay,
 * sets its maximum and current value through the script methods, and reads the strips back. A full
 * ring is 66 points, an inner and an outer one for each of 33 angles, and the fill takes a share
 * of them by current over maximum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "overlay/CircularElement.h"
#include "tests/overlay/ElementRig.h"

namespace circular_element_test {

using namespace element_rig;
using scriptcalls::Num;

class GaugeRig : public GLOverlayRig {
 protected:
  // A half ring about (320, 240), radii 50 and 60; front and background
  // rings only when asked.
  CircularElement* Gauge(bool rings = false) {
    Ostvale::Crc32 front("front"), fill("fill"), back("back");
    auto* e = new CircularElement(rings ? &front : nullptr, &fill, rings ? &back : nullptr, 320, 240, 50, 60, 0,
                                  3.14159265f, 0, 1.0f, 1);
    EXPECT_EQ(overlay->AddElement(e), 1);
    return e;
  }
  static std::vector<size_t> Drawn(CircularElement* e) {
    std::vector<size_t> out;
    for (const DrawnStrip& s : Strips(e)) out.push_back(s.v.size());
    return out;
  }
};

TEST_F(GaugeRig, TheFillCoversAnEvenShareOfTheRingAndNeverMore) {
  CircularElement* e = Gauge();
  EXPECT_EQ(Drawn(e), (std::vector<size_t>{66})) << "full at creation";
  // The share of 66 is cut to a whole number and an odd one raised to even: 5 of 10 gives 33, so
  // 34. Two points make no strip, so 1 or 2 of 66 draws nothing, while 3 gives 4.
  struct Case {
    float maximum, current;
    size_t points;  // 0: no fill
  } cases[] = {
      {10, 5, 34},  {10, -3, 0}, {10, 10, 66}, {10, 25, 66},           {66, 1, 0}, {66, 2, 0}, {66, 3, 4},
      {66, 65, 66}, {0, 5, 66},  {0, 0, 0},    {10, std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    // The maximum has to be set first, because setting it fills the ring again and would undo an
    // earlier current value.
    Call(e, "setmaxvalue", {Num(c.maximum)});
    EXPECT_EQ(Drawn(e), (std::vector<size_t>{66})) << "setmaxvalue fills the ring";
    Call(e, "setcurrentvalue", {Num(c.current)});
    const std::vector<size_t> fill = c.points ? std::vector<size_t>{c.points} : std::vector<size_t>{};
    EXPECT_EQ(Drawn(e), fill) << c.maximum << " " << c.current;
    // Holds for -3 and for NaN too, as a stored NaN would fail this comparison.
    EXPECT_GE(e->mfCurrent, 0.0f);
  }
}

TEST_F(GaugeRig, TheRingRunsFromTheStartAngleWithTheFillBetweenItsRings) {
  CircularElement* e = Gauge(true);
  Call(e, "setmaxvalue", {Num(10)});
  Call(e, "setcurrentvalue", {Num(3)});
  const std::vector<DrawnStrip> strips = Strips(e);
  ASSERT_EQ(strips.size(), 3u);
  EXPECT_EQ(strips[0].v.size(), 66u);
  EXPECT_EQ(strips[1].v.size(), 20u) << "66 x 0.3 = 19.8: 19, made even";
  EXPECT_EQ(strips[2].v.size(), 66u);
  const std::vector<DrawnVertex>& ring = strips[0].v;
  EXPECT_NEAR(ring[0].x, 370, 1e-3f);
  EXPECT_NEAR(ring[0].y, 240, 1e-3f);
  EXPECT_EQ(ring[0].s, 0.0f);
  EXPECT_EQ(ring[0].t, 1.0f);
  EXPECT_NEAR(ring[1].x, 380, 1e-3f);
  EXPECT_EQ(ring[1].t, 0.0f);
  // Odd indices are outer points, so 33 is the outer point of step 16 of 32: half of the half
  // turn, at radius 60 straight along y from the centre.
  EXPECT_NEAR(ring[33].x, 320, 1e-3f) << "a quarter turn at step 16";
  EXPECT_NEAR(ring[33].y, 300, 1e-3f);
  EXPECT_NEAR(ring[65].x, 260, 1e-3f);
  EXPECT_EQ(ring[65].s, 1.0f);
  // Moving the element later leaves the ring where it was made.
  Call(e, "setxpos", {Num(0)});
  EXPECT_NEAR(Strips(e)[0].v[0].x, 370, 1e-3f);
}

}  // namespace circular_element_test
