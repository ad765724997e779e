// The sound seam on POSIX: nothing is played; the calls are recorded.
#include "platform/sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/desktop_record_posix.h"

namespace pelvar {

namespace {

std::vector<posix::SoundCall>& Calls() {
    static std::vector<posix::SoundCall> calls;
    return calls;
}

}  // namespace

int PlayWaveFile(const char* file, unsigned flags) {
    int result = 0;
    if (file && *file) {
        int fd = open(file, O_RDONLY);
        if (fd >= 0) {
            result = 1;
            close(fd);
        }
    }
    Calls().push_back({file ? file : "", flags, result, NowMilliseconds()});
    return result;
}

namespace posix {

const std::vector<SoundCall>& SoundCalls() { return Calls(); }
void ClearSoundCalls() { Calls().clear(); }

}  // namespace posix

}  // namespace pelvar
