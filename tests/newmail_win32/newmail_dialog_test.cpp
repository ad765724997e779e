// The New mail dialog under Wine, created from its template and driven with
// posted keys and clicks through the dialog's own message filter.
#include "mailitem/newmail/newmail_dialog_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resources/resource.h"
#include "tests/app_win32/ui_test_win32.h"

namespace pelvar {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// A caller's 260-byte buffer, as the application core hands it over.
struct Text {
    explicit Text(const char* s) { std::strncpy(buffer, s, sizeof buffer - 1); }
    char buffer[260] = {};
};

bool FilterDialogMessage(MSG& msg) {
    return IsNewMailDialogMessage(&msg) != 0;
}

void Pump(DWORD ms) {
    test::PumpFor(ms, FilterDialogMessage);
}

HWND List() {
    return GetDlgItem(GetNewMailDialog(), IDC_NEWMAIL_LIST);
}

std::string Cell(HWND list, int row, int column) {
    char text[300] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

Rows ShownRows() {
    HWND list = List();
    Rows rows;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) rows.emplace_back(Cell(list, i, 0), Cell(list, i, 1));
    return rows;
}

int ColumnWidth(int column) {
    return static_cast<int>(SendMessageA(List(), LVM_GETCOLUMNWIDTH, column, 0));
}

void AddRow(const char* from, const char* subject) {
    Text f(from), s(subject);
    AddNewMailRow(f.buffer, s.buffer);
}

class NewMailDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.hwnd());
        SetNewMailAcknowledge([this] { ++acknowledged; });
    }
    void TearDown() override {
        if (HWND dialog = GetNewMailDialog()) DestroyWindow(dialog);
        SetNewMailAcknowledge(nullptr);
    }

    void Open() {
        OpenNewMailDialog(test::TestInstance(), owner.hwnd(), [this] { ++readNow; }, [this] { ++later; });
    }

    test::OwnerWindow owner;
    int readNow = 0;
    int later = 0;
    int acknowledged = 0;
};

TEST_F(NewMailDialogTest, OpensFromItsTemplateCentred) {
    Open();
    HWND dialog = GetNewMailDialog();
    ASSERT_TRUE(dialog);
    Pump(100);
    EXPECT_EQ(test::WindowText(dialog), "New Mail!");
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindowLongA(dialog, GWL_STYLE) & WS_SYSMENU, 0) << "the dialog has a close box";
    // Windows shows a system-modal dialog above the others (Wine does not make it topmost).
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_STYLE) & DS_SYSMODAL);
    EXPECT_EQ(GetParent(dialog), owner.hwnd());

    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);

    HWND header = reinterpret_cast<HWND>(SendMessageA(List(), LVM_GETHEADER, 0, 0));
    ASSERT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 2);
    const char* const headers[] = {"From", "Subject"};
    for (int i = 0; i < 2; ++i) {
        char text[32] = {};
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = sizeof text;
        SendMessageA(List(), LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
        EXPECT_STREQ(text, headers[i]);
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
        EXPECT_EQ(ColumnWidth(i), 64);
    }
    EXPECT_EQ(test::WindowText(GetDlgItem(dialog, IDC_READNOW)), "&Read Now");
    EXPECT_EQ(test::WindowText(GetDlgItem(dialog, IDC_LATER)), "&Later");
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, IDC_READNOW), GWL_STYLE) & BS_DEFPUSHBUTTON);
    EXPECT_TRUE(ShownRows().empty());
}

TEST_F(NewMailDialogTest, NewestRowOnTopAndALaterCheckAddsAbove) {
    NewMailDialogWin32 view(test::TestInstance(), [this] { ++acknowledged; });
    NewMailView& dialog = view;
    // One check finds three messages.
    dialog.OpenNewMailDialog(owner.hwnd(), [this] { ++readNow; }, nullptr);
    const char* const first[][2] = {
        {"Ann <ann@example.org>", "Minutes"}, {"Bob <bob@example.org>", "Lunch?"}, {"Cy <cy@example.org>", "Build"}};
    for (auto& m : first) {
        Text f(m[0]), s(m[1]);
        dialog.AddNewMailRow(f.buffer, s.buffer);
    }
    HWND opened = GetNewMailDialog();
    EXPECT_EQ(ShownRows(), (Rows{{"Cy <cy@example.org>", "Build"},
                                 {"Bob <bob@example.org>", "Lunch?"},
                                 {"Ann <ann@example.org>", "Minutes"}}));

    // The next check finds two more while the dialog is open.
    dialog.OpenNewMailDialog(owner.hwnd(), [this] { ++readNow; }, nullptr);
    EXPECT_EQ(GetNewMailDialog(), opened);
    const int subjectWidth = ColumnWidth(1);
    const std::string longSubject = "Quarterly figures for the regional offices, second draft with comments";
    Text f1("Dee <dee@example.org>"), s1(longSubject.c_str());
    dialog.AddNewMailRow(f1.buffer, s1.buffer);
    Text f2("Eve <eve@example.org>"), s2("");
    dialog.AddNewMailRow(f2.buffer, s2.buffer);
    EXPECT_EQ(ShownRows(), (Rows{{"Eve <eve@example.org>", ""},
                                 {"Dee <dee@example.org>", longSubject},
                                 {"Cy <cy@example.org>", "Build"},
                                 {"Bob <bob@example.org>", "Lunch?"},
                                 {"Ann <ann@example.org>", "Minutes"}}));

    // The columns follow their longest text.
    const int textWidth =
        static_cast<int>(SendMessageA(List(), LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(longSubject.c_str())));
    EXPECT_GT(ColumnWidth(1), subjectWidth);
    EXPECT_GE(ColumnWidth(1), textWidth);
    const int fromWidth =
        static_cast<int>(SendMessageA(List(), LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("Bob <bob@example.org>")));
    EXPECT_GE(ColumnWidth(0), fromWidth);
    Pump(100);
    test::SaveScreenshot(GetNewMailDialog(), "new_mail_dialog");
    EXPECT_EQ(acknowledged, 0);
}

TEST_F(NewMailDialogTest, EncodedWordsAreShownDecodedAndDecodedInTheCallersBuffer) {
    struct Case {
        const char* from;
        const char* subject;
        const char* shownFrom;
        const char* shownSubject;
    };
    const Case cases[] = {
        {"Ann Example <ann@example.org>", "=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Ann Example <ann@example.org>",
         "Caf\xE9 au lait"},
        {"=?iso-8859-1?q?J=F6rg?= <joerg@example.org>", "=?UTF-8?B?SGVsbG8gV29ybGQ=?=", "J\xF6rg <joerg@example.org>",
         "Hello World"},
        {"-", "-", "-", "-"},
    };
    Open();
    for (const Case& c : cases) {
        Text from(c.from), subject(c.subject);
        AddNewMailRow(from.buffer, subject.buffer);
        EXPECT_STREQ(from.buffer, c.shownFrom);
        EXPECT_STREQ(subject.buffer, c.shownSubject);
        EXPECT_EQ(Cell(List(), 0, 0), c.shownFrom);
        EXPECT_EQ(Cell(List(), 0, 1), c.shownSubject);
    }
}

TEST_F(NewMailDialogTest, EachWayOfClosingRunsItsActionAndAcknowledges) {
    struct Case {
        const char* name;
        int control;  // clicked, or 0 for Enter on the list
        int readNow;
        int later;
    };
    const Case cases[] = {
        {"\"&Read Now\"", IDC_READNOW, 1, 0},
        {"\"&Later\"", IDC_LATER, 0, 1},
        {"Enter presses \"&Read Now\"", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readNow = later = acknowledged = 0;
        Open();
        AddRow("Ann <ann@example.org>", "Minutes");
        HWND dialog = GetNewMailDialog();
        ASSERT_TRUE(dialog);
        if (c.control) {
            test::PostClick(GetDlgItem(dialog, c.control));
        } else {
            test::PostKey(List(), VK_RETURN);
        }
        test::PumpUntil([] { return GetNewMailDialog() == nullptr; }, 5000, FilterDialogMessage);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(GetNewMailDialog(), nullptr);
        EXPECT_EQ(readNow, c.readNow);
        EXPECT_EQ(later, c.later);
        EXPECT_EQ(acknowledged, 1);
        MSG msg{};
        msg.hwnd = dialog;
        msg.message = WM_KEYDOWN;
        msg.wParam = VK_RETURN;
        EXPECT_EQ(IsNewMailDialogMessage(&msg), 0);
    }
    // The next new message opens a fresh, empty dialog.
    Open();
    ASSERT_TRUE(GetNewMailDialog());
    EXPECT_TRUE(ShownRows().empty());
}

TEST_F(NewMailDialogTest, LaterWithoutAnActionStillCloses) {
    OpenNewMailDialog(test::TestInstance(), owner.hwnd(), nullptr, nullptr);
    test::PostClick(GetDlgItem(GetNewMailDialog(), IDC_LATER));
    EXPECT_TRUE(test::PumpUntil([] { return GetNewMailDialog() == nullptr; }, 5000, FilterDialogMessage));
    EXPECT_EQ(acknowledged, 1);
}

TEST_F(NewMailDialogTest, EscDoesNothing) {
    Open();
    AddRow("Ann <ann@example.org>", "Minutes");
    HWND dialog = GetNewMailDialog();
    test::PostKey(List(), VK_ESCAPE);
    test::PostKey(GetDlgItem(dialog, IDC_LATER), VK_ESCAPE);
    Pump(300);
    EXPECT_EQ(GetNewMailDialog(), dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(readNow + later + acknowledged, 0);
    EXPECT_EQ(ShownRows().size(), 1u);
}

TEST_F(NewMailDialogTest, AnActionThatOpensTheDialogAgainIsSafe) {
    int laterAfter = 0;
    OpenNewMailDialog(test::TestInstance(), owner.hwnd(), [&] {
        // A new message arrives while "&Read Now" runs: its open replaces the actions.
        OpenNewMailDialog(test::TestInstance(), owner.hwnd(), nullptr, [&] { ++laterAfter; });
        ++readNow;
    }, nullptr);
    test::PostClick(GetDlgItem(GetNewMailDialog(), IDC_READNOW));
    EXPECT_TRUE(test::PumpUntil([] { return GetNewMailDialog() == nullptr; }, 5000, FilterDialogMessage));
    EXPECT_EQ(readNow, 1);
    EXPECT_EQ(laterAfter, 0);
    EXPECT_EQ(acknowledged, 1);
}

TEST_F(NewMailDialogTest, FailureToCreateIsReportedAndTheNextMessageTriesAgain) {
    // A module without the template.
    HINSTANCE noTemplates = GetModuleHandleA("kernel32.dll");
    std::string caption, text;
    test::ModalScript script(
        {
            [&] {
                HWND box = test::FindThreadWindow("#32770", "newmail");
                if (!box || !IsWindowVisible(box)) return false;
                caption = test::WindowText(box);
                for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    if (test::WindowText(child) == "Failed to create dialog") text = test::WindowText(child);
                test::SaveScreenshot(box, "new_mail_failed");
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return true;
            },
        },
        [] {
            if (HWND box = test::FindThreadWindow("#32770", "newmail")) PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
    OpenNewMailDialog(noTemplates, owner.hwnd(), [this] { ++readNow; }, nullptr);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(caption, "newmail");
    EXPECT_EQ(text, "Failed to create dialog");
    EXPECT_EQ(GetNewMailDialog(), nullptr);
    AddRow("Ann <ann@example.org>", "Minutes");  // shown nowhere
    EXPECT_EQ(acknowledged, 0);

    Open();
    ASSERT_TRUE(GetNewMailDialog());
    AddRow("Bob <bob@example.org>", "Lunch?");
    EXPECT_EQ(ShownRows(), (Rows{{"Bob <bob@example.org>", "Lunch?"}}));
}

}  // namespace
}  // namespace pelvar
