// Input: one byte that sets the chunk size, then the bytes a server sends.
// The lines LineBuffer gives must be exactly those of a plain split at CR LF,
// and the APOP timestamp search must stay inside each line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mailcheck/line_buffer.h"
#include "mailcheck/login_procedure.h"
#include "mailcheck/pop3_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64 * 17;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> expected;
    std::size_t from = 0;
    for (std::size_t at = stream.find("\r\n"); at != std::string_view::npos; at = stream.find("\r\n", from)) {
        expected.emplace_back(stream.substr(from, at - from));
        from = at + 2;
    }

    pelvar::LineBuffer buffer;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const std::string_view piece = stream.substr(at, chunk);
        buffer.Append(piece.data(), static_cast<int>(piece.size()));
        while (buffer.HasLine()) {
            if (buffer.LineLength() < 0 || buffer.LineLength() > buffer.length() - 2) std::abort();
            std::string line = *buffer.TakeLineAlloc();
            const std::size_t ts = pelvar::FindApopTimestamp(line);
            if (ts != std::string::npos && (ts >= line.size() || line[ts] != '<')) std::abort();
            (void)pelvar::IsPositiveReply(line);
            got.push_back(std::move(line));
        }
    }
    if (got != expected) std::abort();
    if (buffer.length() != static_cast<int>(stream.size() - from)) std::abort();
    return 0;
}
