// SDL is told a window it made full screen is out of it once the desktop,
// having shown it full screen, says it is not: SDL's own request is still on
// its way to the desktop until then.
#include <gtest/gtest.h>

#include <vector>

#include "host/HostFullScreen.h"

namespace host_full_screen_test {

namespace {

using Desktop = HostX11FullScreen;

// SDL's flag and the desktop's word at one change of the window, and whether
// SDL is told then.
struct Step {
  bool sdl;
  Desktop desktop;
  bool told;
};

}  // namespace

TEST(HostFullScreen, SDLIsToldOnceTheDesktopTakesOutOfFullScreenAWindowItShowedSo) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"SDL's request on its way, then shown, then taken out by the desktop",
       {{true, Desktop::no, false},
        {true, Desktop::no, false},
        {true, Desktop::yes, false},
        {true, Desktop::no, true}}},
      {"taken out, SDL told, then made full screen again by SDL",
       {{true, Desktop::yes, false},
        {true, Desktop::no, true},
        {false, Desktop::no, false},
        {true, Desktop::no, false},
        {true, Desktop::yes, false},
        {true, Desktop::no, true}}},
      {"a desktop that does not say", {{true, Desktop::unknown, false}, {true, Desktop::unknown, false}}},
      {"SDL's flag off, the desktop's full screen its own",
       {{false, Desktop::yes, false}, {false, Desktop::no, false}, {true, Desktop::no, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostFullScreen state;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(HostFullScreen_LeftByTheDesktop(state, s.sdl, s.desktop), s.told) << "step " << i;
    }
  }
}

}  // namespace host_full_screen_test
