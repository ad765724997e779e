/*
 * Records the file operations that reach the platform's hook and answers each with the fault a
 * rule picks. The object registers itself as the hook's context when built and clears the hook
 * when destroyed. Hook stores the answer in the record too, which Described turns into short lines
 * for comparison.
 */
#include "tests/support/file_faults.h"

#include <algorithm>

namespace pelvar::test {

const char* OperationName(FileOperation operation) {
    switch (operation) {
    case FileOperation::Create: return "Create";
    case FileOperation::Open: return "Open";
    case FileOperation::Write: return "Write";
    case FileOperation::Sync: return "Sync";
    case FileOperation::Truncate: return "Truncate";
    case FileOperation::Rename: return "Rename";
    case FileOperation::Remove: return "Remove";
    }
    return "?";
}

FileFaults::FileFaults() { SetFileFaultHook(&FileFaults::Hook, this); }

FileFaults::~FileFaults() { SetFileFaultHook(nullptr, nullptr); }

FileFault FileFaults::Hook(FileOperation operation, const char* path, void* context) {
    auto* self = static_cast<FileFaults*>(context);
    // Added before the rule is asked, so count() is already this call's number, from 1. The rule
    // must not call Reset(), as call refers into calls_.
    self->calls_.push_back({operation, path, FileFault::None});
    FileCall& call = self->calls_.back();
    if (self->rule_) call.fault = self->rule_(self->count(), call);
    return call.fault;
}

void FileFaults::FailNth(int n, FileFault fault) {
    SetRule([n, fault](int at, const FileCall&) { return at == n ? fault : FileFault::None; });
}

void FileFaults::FailFrom(int n, std::vector<FileOperation> kinds, FileFault fault) {
    // n counts operations of every kind: with n 3 and only Sync given, the run Sync, Write, Write,
    // Sync fails just the fourth.
    SetRule([n, kinds, fault](int at, const FileCall& call) {
        const bool kind = std::find(kinds.begin(), kinds.end(), call.operation) != kinds.end();
        return at >= n && kind ? fault : FileFault::None;
    });
}

std::vector<std::string> FileFaults::Described() const {
    std::vector<std::string> out;
    for (const FileCall& c : calls_) {
        const std::size_t slash = c.path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? c.path : c.path.substr(slash + 1);
        // A refused create of "/tmp/a/x.new" gives "Create! x.new"; an empty path leaves the
        // operation alone.
        std::string line = OperationName(c.operation);
        if (c.fault != FileFault::None) line += "!";
        if (!name.empty()) line += " " + name;
        out.push_back(line);
    }
    return out;
}

}  // namespace pelvar::test
