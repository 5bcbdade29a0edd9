// What host libraries print on the standard error while the program calls
// them (the sound libraries' configuration errors, a display library's
// complaints), taken so that the program says it in one line of its own.
#pragma once
#include <string>

// From its making until Take, the standard error goes to a file in memory.
class HostNoise {
 public:
  HostNoise();
  ~HostNoise();
  HostNoise(const HostNoise&) = delete;
  HostNoise& operator=(const HostNoise&) = delete;
  // Puts the standard error back and returns what was written to it meanwhile.
  std::string Take();

 private:
  int saved_ = -1;  // the standard error as it was
  int file_ = -1;   // where it goes meanwhile
  std::string text_;
};

// The lines of `noise` the program wrote itself, those starting with `ours`
// ("audio: "), as they are.
std::string HostNoise_Ours(const std::string& noise, const std::string& ours);
// The others folded into one line, without its end: the last of them and how
// many there were. Empty when there were none.
std::string HostNoise_Folded(const std::string& noise, const std::string& ours);
