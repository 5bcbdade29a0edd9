// Feeds outside bytes to the sound bank baker's source reader, as a bank and
// as a voice-over file whose lines name the sample disc's sounds: a source it
// takes is baked into a file the audio kit's check takes, and a source it
// refuses is refused with one line. A source naming a file outside the
// disc's sound folder is passed over.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/audio/AudioFormats.h"
#include "tests/fixtures/SourceTree.h"
#include "tools/kit/SoundBankBake.h"

namespace {

void Refused(const std::string& error) {
  if (error.empty() || error.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);  // exact size: no reads past the end
  std::vector<u8> out;
  std::string error;
  if (!soundbank::BuildBank(text.data(), text.size(), &out, &error))
    Refused(error);
  else if (!audiokit::Fev_Check(out.data(), u32(out.size()), nullptr))
    std::abort();
  if (std::string_view(text.data(), text.size()).find("..") != std::string_view::npos) return 0;
  static const std::string sounds = (SourceTree() / "disc/global/snd_wii").string();
  if (!soundbank::BuildVoiceOver(text.data(), text.size(), sounds, &out, &error)) Refused(error);
  return 0;
}
