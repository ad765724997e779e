#include "platform/charset.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>

#include "platform/unicode.h"

namespace pelvar {
namespace {

// The few names iconv spells otherwise. Shift_JIS and EUC-KR are read as the
// Windows code pages that extend them (932, 949), as mail clients write them
// and as the Windows side reads them.
const char* IconvName(const char* charset) {
    struct Name {
        const char* charset;
        const char* iconv;
    };
    static constexpr Name kNames[] = {
        {"Shift_JIS", "CP932"},
        {"EUC-KR", "CP949"},
        {"windows-874", "CP874"},
    };
    for (const Name& n : kNames)
        if (std::strcmp(n.charset, charset) == 0) return n.iconv;
    return charset;
}

class Converter {
public:
    explicit Converter(const char* charset) : cd_(iconv_open("UTF-8", IconvName(charset))) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

bool ConvertToUtf8(const char* charset, std::string_view bytes, std::string& out) {
    if (!charset) return false;
    Converter converter(charset);
    if (!converter.ok()) return false;
    // iconv's input is not const in its declaration only.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[1024];
    for (;;) {
        char* put = buffer;
        std::size_t room = sizeof buffer;
        const bool last = inLeft == 0;
        // With no input left, a stateful reading returns to its initial state.
        const std::size_t done = last ? iconv(converter.get(), nullptr, nullptr, &put, &room)
                                      : iconv(converter.get(), &in, &inLeft, &put, &room);
        out.append(buffer, static_cast<std::size_t>(put - buffer));
        if (last) break;
        if (done != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        out += kReplacementUtf8;
        if (errno == EILSEQ) {
            ++in;
            --inLeft;
        } else {
            inLeft = 0;  // EINVAL: a sequence cut short at the end
        }
    }
    return true;
}

}  // namespace pelvar
