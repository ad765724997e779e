// A whole check with new mail against the project's POP3 test server, its
// file operations failed one at a time: for every N from 1 to the number of
// operations a check makes, operation N fails (an I/O error, a full disk, a
// sharing violation as an antivirus scanner causes on Windows) and every
// other succeeds. After each such check:
// - the seen file is valid, strictly (nothing behind its records), and holds
//   exactly the messages still on the server that were seen before, then
//   the ones this check reported, in listing order;
// - no replacement of it (".new") is left;
// - the next check, without faults, reports exactly the messages the first
//   one did not, so none is lost or shown twice, and leaves no mail item file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability_support/check_driver.h"
#include "tests/reliability_support/seen_file.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"

namespace pelvar::test {
namespace {

using Ids = std::vector<std::string>;

// On the server: m1 to m5; seen before: m1, m2 and one since deleted, so the
// check saves the seen file whole once, then appends m3, m4 and m5.
const Ids kOnServer = {"m1.eml", "m2.eml", "m3.eml", "m4.eml", "m5.eml"};
const Ids kSeenBefore = {"gone.eml", "m1.eml", "m2.eml"};
const Ids kKept = {"m1.eml", "m2.eml"};
const Ids kNew = {"m3.eml", "m4.eml", "m5.eml"};

std::string SubjectOf(const std::string& id) { return "message " + id; }

class FaultedCheck : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& id : kOnServer)
            WriteMessageFile(box_.Path(), id, "Ann <ann@example.com>", SubjectOf(id));
        server_ = std::make_unique<TestServer>(ServerConfig{.mailbox = box_.Path(), .lifetime_seconds = 1800});
        ASSERT_TRUE(server_->Started());
    }

    std::string SeenPath() const { return work_.File("seen.uidl"); }

    // The ids of the new messages a check reported, in order, each from its
    // item file's Subject.
    static Ids Reported(const CheckRun& run) {
        Ids ids;
        for (const ReportedItem& item : run.items) {
            std::string id = "?";
            for (const std::string& n : kNew)
                if (item.subject == SubjectOf(n)) id = n;
            ids.push_back(id);
        }
        return ids;
    }

    CheckRun Check() { return driver_.Run(TestAccount(server_->Port(), SeenPath()), work_.Path(), 600000); }

    void StartOver() {
        for (const std::string& name : ItemFiles(work_.Path())) std::remove(work_.File(name).c_str());
        std::remove((SeenPath() + ".new").c_str());
        ASSERT_TRUE(WriteFile(SeenPath(), SeenFileBytes(kSeenBefore)));
    }

    TempDir box_;
    TempDir work_;
    std::unique_ptr<TestServer> server_;
    CheckDriver driver_;
};

TEST_F(FaultedCheck, EachFileOperationFailedInTurnLosesNothingAndLeavesAValidSeenFile) {
    // The operations of a check without faults.
    StartOver();
    int operations = 0;
    {
        FileFaults faults;
        const CheckRun run = Check();
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(Reported(run), kNew);
        operations = faults.count();
        std::map<FileOperation, int> kinds;
        for (const FileCall& c : faults.calls()) ++kinds[c.operation];
        for (const FileOperation kind : {FileOperation::Create, FileOperation::Write, FileOperation::Sync,
                                         FileOperation::Rename, FileOperation::Remove, FileOperation::Open})
            EXPECT_GT(kinds[kind], 0) << OperationName(kind) << " not among the check's operations";
        std::string list;
        for (const std::string& d : faults.Described()) list += "\n  " + d;
        std::cout << "A check of " << kNew.size() << " new messages makes " << operations << " file operations:" << list
                  << "\n";
    }
    ASSERT_GT(operations, 0);

    const FileFault kinds[] = {FileFault::IoError, FileFault::DiskFull, FileFault::SharingViolation};
    const char* kindNames[] = {"I/O error", "disk full", "sharing violation"};
    for (int k = 0; k < 3; ++k) {
        for (int n = 1; n <= operations; ++n) {
            StartOver();
            std::string faulted;
            std::string leftItem;
            CheckRun first;
            {
                FileFaults faults;
                faults.FailNth(n, kinds[k]);
                first = Check();
                if (faults.count() >= n) {
                    const FileCall& c = faults.calls()[static_cast<std::size_t>(n - 1)];
                    faulted = faults.Described()[static_cast<std::size_t>(n - 1)];
                    if (c.operation == FileOperation::Remove && c.path.ends_with(".rfc822")) leftItem = c.path;
                }
            }
            SCOPED_TRACE(std::string(kindNames[k]) + " at operation " + std::to_string(n) + " (" + faulted + ")");
            ASSERT_TRUE(first.finished);
            ASSERT_FALSE(faulted.empty()) << "the check made fewer operations";
            const Ids reported = Reported(first);
            for (const ReportedItem& item : first.items) EXPECT_TRUE(item.existed) << item.path;
            // Reported in order, from the first new one on.
            ASSERT_LE(reported.size(), kNew.size());
            EXPECT_TRUE(std::equal(reported.begin(), reported.end(), kNew.begin()));

            Ids expected = kKept;
            expected.insert(expected.end(), reported.begin(), reported.end());
            const SeenFile seen = ReadSeenFile(SeenPath());
            EXPECT_TRUE(seen.valid) << seen.problem;
            EXPECT_EQ(seen.ids, expected);
            EXPECT_FALSE(FileExists(SeenPath() + ".new"));

            const CheckRun next = Check();
            ASSERT_TRUE(next.finished);
            const Ids rest(kNew.begin() + static_cast<std::ptrdiff_t>(reported.size()), kNew.end());
            EXPECT_EQ(Reported(next), rest);
            const SeenFile after = ReadSeenFile(SeenPath());
            EXPECT_TRUE(after.valid) << after.problem;
            EXPECT_EQ(after.ids, kOnServer);
            std::vector<std::string> items = ItemFiles(work_.Path());
            if (!leftItem.empty()) {
                // The reader's own removal refused: that file stays, the
                // message is not shown again.
                std::erase_if(items, [&leftItem](const std::string& name) { return leftItem.ends_with(name); });
            }
            EXPECT_EQ(items, std::vector<std::string>{});
            EXPECT_FALSE(FileExists(SeenPath() + ".new"));
        }
    }
}

}  // namespace
}  // namespace pelvar::test
