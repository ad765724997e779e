// A text value of an open registry key read into a buffer of a given size:
// the one bounded read behind RegistryKey and MachineDefaults.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace pelvar {

enum class TextValueTypes { SzOnly, SzOrExpandSz };

// Queries the value as RegQueryValueExA does into bufferSize bytes: false when
// it is missing, is of another type, or needs more than bufferSize bytes with
// its terminator (value is then left as it was). On success value holds the
// text up to its first zero byte.
bool QueryTextValue(HKEY key, const char* name, std::size_t bufferSize, TextValueTypes types, std::string& value);

}  // namespace pelvar
