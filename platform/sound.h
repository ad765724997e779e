// Playing a wave file, as the announcement and the alarm do.
#pragma once

namespace pelvar {

// PlaySoundA's flags that the program uses.
constexpr unsigned kSndFilename = 0x00020000;  // SND_FILENAME: the name is a file
constexpr unsigned kSndNoStop = 0x00000010;    // SND_NOSTOP: don't cut a sound that plays

// Plays the wave file synchronously: returns when the sound has finished.
// Gives 1 when it played, 0 when it did not (missing file, no device, busy).
int PlayWaveFile(const char* file, unsigned flags);

}  // namespace pelvar
