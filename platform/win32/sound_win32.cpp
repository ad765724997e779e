// The sound seam on Windows: winmm's PlaySoundA.
#include "platform/sound.h"

#include <windows.h>
#include <mmsystem.h>

namespace pelvar {

int PlayWaveFile(const char* file, unsigned flags) { return PlaySoundA(file, nullptr, flags) ? 1 : 0; }

}  // namespace pelvar
