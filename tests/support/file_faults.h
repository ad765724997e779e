// The platform's file fault hook, set for the life of the object: it records
// every file operation (create, open, write, sync, truncate, rename, remove)
// in order and fails the ones chosen, on both sides.
//
//   pelvar::test::FileFaults faults;
//   faults.FailNth(3, pelvar::FileFault::DiskFull);
//   ... run the code ...
//   faults.operations()  // what was done, the third one refused
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace pelvar::test {

struct FileCall {
    FileOperation operation;
    std::string path;  // empty where the platform does not know it
    FileFault fault;   // what it was made to give
};

class FileFaults {
public:
    FileFaults();
    ~FileFaults();
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;

    // Which fault the nth operation (from 1) gives; None for the rest.
    using Rule = std::function<FileFault(int n, const FileCall& call)>;
    void SetRule(Rule rule) { rule_ = std::move(rule); }
    // Only operation n fails, with fault.
    void FailNth(int n, FileFault fault);
    // Every operation from n on of the kinds given fails, with fault.
    void FailFrom(int n, std::vector<FileOperation> kinds, FileFault fault);
    // Counting starts again and the record is emptied; the rule stays.
    void Reset() { calls_.clear(); }

    const std::vector<FileCall>& calls() const { return calls_; }
    int count() const { return static_cast<int>(calls_.size()); }
    // "Create x.uidl.new" for each call, the file name only ("Sync!" when refused).
    std::vector<std::string> Described() const;

private:
    static FileFault Hook(FileOperation operation, const char* path, void* context);

    Rule rule_;
    std::vector<FileCall> calls_;
};

const char* OperationName(FileOperation operation);

}  // namespace pelvar::test
