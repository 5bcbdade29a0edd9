// The high-score boards of the missions.
#pragma once

class Highscore {
 public:
  static void Create();
};
