// Input: the bytes of a seen-message file. What loads comes from inside the
// data; the list saves as a clean file that loads back the same; one more
// entry recorded with SaveAppended leaves the file exactly as a full Save.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mailcheck/uid_list.h"

namespace {

using pelvar::fuzz::Check;

// Every input reuses this folder, so the files of one run are still there when the next begins.
const std::string& Folder() { return pelvar::fuzz::ScratchFolder("uid"); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr);
    Check(std::fwrite(data, 1, size, f) == size);
    Check(std::fclose(f) == 0);
}

// Low byte first, whatever the host's byte order: 300 comes out as 2C 01 00 00.
void PutInt32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Builds the expected file without UidList's own writer, so Save is compared with something
// independent: the count, then each text's length and bytes. One entry "ab" gives 01 00 00 00, 02
// 00 00 00, 61 62.
std::string FileOf(const std::vector<std::string>& uids) {
    std::string out;
    PutInt32(out, static_cast<std::uint32_t>(uids.size()));
    for (const auto& u : uids) {
        PutInt32(out, static_cast<std::uint32_t>(u.size()));
        out += u;
    }
    return out;
}

std::vector<std::string> Uids(const pelvar::UidList& list) {
    std::vector<std::string> out;
    for (const pelvar::UidEntry* e = list.First(); e; e = e->next()) out.push_back(std::string(e->uid()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = Folder() + "/in.uidl";
    const std::string out = Folder() + "/out.uidl";
    WriteAll(in, data, size);

    pelvar::UidList list;
    list.Load(in.c_str());
    const std::vector<std::string> uids = Uids(list);
    Check(list.Count() == static_cast<int>(uids.size()));
    std::size_t held = 0;
    for (const pelvar::UidEntry* e = list.First(); e; e = e->next()) {
        Check(e->uid().find('\0') == std::string::npos);
        Check(e->number() == 0 && e->newFlag() == 0);
        // An entry takes its text plus a 4-byte length in the file, so entries adding up to more
        // than the input can't have come from it.
        held += 4 + e->uid().size();
        const pelvar::UidEntry* first = list.FindByUid(e->uid());
        Check(first != nullptr && first->uid() == e->uid());
        // With duplicates, the entry found must be the earliest one.
        for (const pelvar::UidEntry* p = list.First(); p != first; p = p->next()) Check(p->uid() != e->uid());
    }
    Check(held <= size);

    // With the previous input's file gone, copy must start empty; its Load serves to set the path
    // that Save writes to.
    std::remove(out.c_str());
    pelvar::UidList copy;
    copy.Load(out.c_str());
    for (const auto& u : uids) copy.AddEntry(u, 0, 0);
    Check(copy.Save() == 1);
    Check(ReadAll(out) == FileOf(uids));

    // Must hold for damaged input too: the result is the clean form, not the old bytes with an
    // entry added. If "recorded" is already listed, it is expected a second time.
    list.AddEntry("recorded", 0, 0);
    Check(list.SaveAppended() == 1);
    std::vector<std::string> more = uids;
    more.push_back("recorded");
    Check(ReadAll(in) == FileOf(more));
    pelvar::UidList again;
    again.Load(in.c_str());
    Check(Uids(again) == more);
    return 0;
}
