// The scripts' voice-over helpers.
#pragma once

class VoUtil {
 public:
  // The global script functions "voutil_playvo" and "voutil_flushvo".
  static void RegisterTarnikFunctions();
};
