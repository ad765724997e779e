// Files the program removes: the mail item files once they have been read.
#pragma once

namespace pelvar {

// Gives true when the file was deleted.
bool DeleteFileAt(const char* path);

}  // namespace pelvar
