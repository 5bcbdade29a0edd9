// The subtitle manager: the lines of a spoken text shown in turn under the
// picture.
#pragma once

class SubtitleMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  // The current line ends; the parsed lines stay.
  static void Stop();
  static void SetFullWidthAvailable(int on);
  static void DestroyTarnikClass();
};
