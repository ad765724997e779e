// The New mail dialog under Wine, created from its template and driven with
// posted keys and clicks through the dialog's own message filter.
#include "mailitem/newmail/newmail_dialog_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mailitem/header_reader.h"
#include "resources/resource.h"
#include "tests/app_win32/ui_test_win32.h"
#include "tests/support/header_text_cases.h"

namespace pelvar {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// A caller's text, as the application core hands it over.
struct Text {
    explicit Text(const std::string& s) : buffer(s) {}
    std::string buffer;
};

bool FilterDialogMessage(MSG& msg) { return IsNewMailDialogMessage(&msg) != 0; }

void Pump(DWORD ms) { test::PumpFor(ms, FilterDialogMessage); }

// Looked up anew on each call, because closing the dialog destroys the list and a later open
// creates another one.
HWND List() { return GetDlgItem(GetNewMailDialog(), IDC_NEWMAIL_LIST); }

// Reads one cell through the wide message, so the text does not pass through the ANSI code page.
// The row travels in wParam and the column in iSubItem. The buffer starts out zeroed, so a cell
// that cannot be read gives an empty string; text of 600 or more characters would be cut.
std::wstring WideCell(HWND list, int row, int column) {
    wchar_t text[600] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

std::wstring Wide(const std::string& utf8) {
    // UTF-16 needs at most one unit per UTF-8 byte: four bytes become two units, and shorter
    // sequences one. Invalid UTF-8 makes the conversion return 0 and the result empty, so a broken
    // expected text does not pass for a real one.
    std::wstring out(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
    // needs four for its two units. As the length is passed in, no terminator is counted in n.
    std::string out(wide.size() * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string Cell(HWND list, int row, int column) { return Utf8(WideCell(list, row, column)); }

// Collects sender and subject from the top row down, as UTF-8, so that a whole list can be
// compared with one expected value.
Rows ShownRows() {
    HWND list = List();
    Rows rows;
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) rows.emplace_back(Cell(list, i, 0), Cell(list, i, 1));
    return rows;
}

int ColumnWidth(int column) { return static_cast<int>(SendMessageA(List(), LVM_GETCOLUMNWIDTH, column, 0)); }

void AddRow(const char* from, const char* subject) {
    // AddNewMailRow decodes its arguments in place, so the constant texts are first copied into
    // strings that may be changed.
    Text f(from), s(subject);
    AddNewMailRow(f.buffer, s.buffer);
}

// Counts how often each action runs. The dialog's actions and the acknowledge callback capture
// this fixture, so TearDown destroys a dialog that a test left open and then clears the callback;
// otherwise either could reach a fixture that no longer exists. The owner window is a member and
// outlives TearDown.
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
        OpenNewMailDialog(
            test::TestInstance(), owner.hwnd(), [this] { ++readNow; }, [this] { ++later; });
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
    // Not system-modal: that would put it above the program the user types in.
    EXPECT_FALSE(GetWindowLongA(dialog, GWL_STYLE) & DS_SYSMODAL);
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
    // The calls go through the NewMailView interface, while the free functions above look at the
    // same single dialog. That shows both ways lead to one window.
    NewMailView& dialog = view;
    // One check finds three messages.
    dialog.OpenNewMailDialog(
        owner.hwnd(), [this] { ++readNow; }, nullptr);
    const char* const first[][2] = {
        {"Ann <ann@example.org>", "Minutes"}, {"Bob <bob@example.org>", "Lunch?"}, {"Cy <cy@example.org>", "Build"}};
    for (auto& m : first) {
        Text f(m[0]), s(m[1]);
        dialog.AddNewMailRow(f.buffer, s.buffer);
    }
    HWND opened = GetNewMailDialog();
    // A new row goes in at the top, so adding Ann, Bob and Cy in this order shows Cy first.
    EXPECT_EQ(ShownRows(), (Rows{{"Cy <cy@example.org>", "Build"},
                                 {"Bob <bob@example.org>", "Lunch?"},
                                 {"Ann <ann@example.org>", "Minutes"}}));

    // The next check finds two more while the dialog is open.
    dialog.OpenNewMailDialog(
        owner.hwnd(), [this] { ++readNow; }, nullptr);
    // Opening while the dialog is up keeps the window and its rows; the next two messages land
    // above the three that are already there.
    EXPECT_EQ(GetNewMailDialog(), opened);
    const int subjectWidth = ColumnWidth(1);
    const std::string longSubject = "Quarterly figures for the regional offices, second draft with comments";
    Text f1("Dee <dee@example.org>"), s1(longSubject.c_str());
    dialog.AddNewMailRow(f1.buffer, s1.buffer);
    // The row added last has an empty subject. The column must still fit the long subject from the
    // row before, so its width has to follow the longest text and not the latest.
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
    const int fromWidth = static_cast<int>(
        SendMessageA(List(), LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("Bob <bob@example.org>")));
    EXPECT_GE(ColumnWidth(0), fromWidth);
    Pump(100);
    test::SaveScreenshot(GetNewMailDialog(), "new_mail_dialog");
    EXPECT_EQ(acknowledged, 0);
}

// Another program, started beside the test, with the foreground and its edit
// box's focus; closed at the end.
class TypingProgram {
public:
    TypingProgram() {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string exe = path;
        exe = exe.substr(0, exe.find_last_of("\\/") + 1) + "typing-window.exe";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_)) return;
        test::PumpUntil(
            [this] {
                window_ = FindWindowA("PelvarTypingWindow", nullptr);
                return window_ && GetForegroundWindow() == window_;
            },
            10000);
    }
    ~TypingProgram() {
        if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    HWND window() const { return window_; }
    // WM_GETTEXT itself: GetWindowText of another process's window gives
    // its caption as created, not what an edit box holds.
    std::string Typed() const {
        char text[64] = {};
        SendMessageA(FindWindowExA(window_, nullptr, "EDIT", nullptr), WM_GETTEXT, sizeof text,
                     reinterpret_cast<LPARAM>(text));
        return text;
    }

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

void TypeKeys(const char* keys) {
    for (const char* k = keys; *k; ++k) {
        keybd_event(static_cast<BYTE>(*k), 0, 0, 0);
        keybd_event(static_cast<BYTE>(*k), 0, KEYEVENTF_KEYUP, 0);
        Pump(50);
    }
}

TEST_F(NewMailDialogTest, ShownWithoutTakingTheFocusFromAnotherProgram) {
    TypingProgram other;
    ASSERT_TRUE(other.window());
    ASSERT_EQ(GetForegroundWindow(), other.window());
    TypeKeys("AB");
    Open();
    AddRow("Ann <ann@example.org>", "Minutes");
    HWND dialog = GetNewMailDialog();
    ASSERT_TRUE(dialog);
    Pump(300);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetForegroundWindow(), other.window());
    EXPECT_NE(GetActiveWindow(), dialog);
    EXPECT_EQ(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // The sentence being typed goes on into the other program.
    TypeKeys("CD");
    Pump(200);
    EXPECT_EQ(other.Typed(), "abcd");
    EXPECT_EQ(readNow + later + acknowledged, 0);

    // Clicked, it is active, and Enter is "Read Now".
    SetForegroundWindow(dialog);
    Pump(200);
    EXPECT_EQ(GetForegroundWindow(), dialog);
    test::PostKey(GetFocus() ? GetFocus() : dialog, VK_RETURN);
    Pump(200);
    EXPECT_EQ(readNow, 1);
    EXPECT_EQ(other.Typed(), "abcd");
}

TEST_F(NewMailDialogTest, WithPelvarInFrontItIsActiveAndTopmost) {
    SetForegroundWindow(owner.hwnd());
    Pump(100);
    ASSERT_EQ(GetForegroundWindow(), owner.hwnd());
    Open();
    HWND dialog = GetNewMailDialog();
    ASSERT_TRUE(dialog);
    Pump(200);
    EXPECT_EQ(GetForegroundWindow(), dialog);
    EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Another program takes the focus: the dialog no longer stays above it.
    TypingProgram other;
    ASSERT_TRUE(other.window());
    Pump(200);
    EXPECT_EQ(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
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
         "Caf\u00E9 au lait"},
        {"=?iso-8859-1?q?J=F6rg?= <joerg@example.org>", "=?UTF-8?B?SGVsbG8gV29ybGQ=?=", "J\u00F6rg <joerg@example.org>",
         "Hello World"},
        {"-", "-", "-", "-"},
        // A sender's controls and bidi overrides show as U+FFFD.
        {"=?utf-8?Q?Eve=0AMallory?= <eve@example.org>",
         "=?utf-8?Q?Hi=09x=1B[2J=E2=80=AEgpj?=", "Eve\uFFFDMallory <eve@example.org>", "Hi\uFFFDx\uFFFD[2J\uFFFDgpj"},
    };
    Open();
    for (const Case& c : cases) {
        Text from(c.from), subject(c.subject);
        AddNewMailRow(from.buffer, subject.buffer);
        EXPECT_EQ(from.buffer, c.shownFrom);
        EXPECT_EQ(subject.buffer, c.shownSubject);
        EXPECT_EQ(Cell(List(), 0, 0), c.shownFrom);
        EXPECT_EQ(Cell(List(), 0, 1), c.shownSubject);
    }
}

// The rows as the list view holds them, read back through its wide
// functions, are the texts of the shared table in Unicode.
TEST_F(NewMailDialogTest, EveryCharacterSetOfTheTableIsShownInUnicode) {
    Open();
    const std::vector<test::HeaderTextCase> cases = test::HeaderTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const test::HeaderTextCase& c = cases[i];
        // Takes the following case as the subject and wraps round at the end, so that each text of
        // the table is shown once in either column.
        const test::HeaderTextCase& next = cases[(i + 1) % cases.size()];
        std::string from = ShownValue(c.value.c_str()), subject = ShownValue(next.value.c_str());
        AddNewMailRow(from, subject);
        EXPECT_EQ(WideCell(List(), 0, 0), Wide(c.shown)) << c.what;
        EXPECT_EQ(WideCell(List(), 0, 1), Wide(next.shown)) << next.what;
        EXPECT_EQ(from, c.shown) << c.what;
    }
    EXPECT_EQ(static_cast<std::size_t>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)), cases.size());
}

// What the user sees: sender and subject in German, Russian and Japanese,
// each from its encoded form.
TEST_F(NewMailDialogTest, SendersAndSubjectsInOtherLanguagesAreShownInTheirOwnLetters) {
    Open();
    struct Row {
        const char* from;
        const char* subject;
        const wchar_t* shownFrom;
        const wchar_t* shownSubject;
    };
    // The second and third rows reach the same letters from two different character sets, one for
    // the sender and one for the subject. The expected texts are wide literals with escapes, so
    // they depend neither on the helper Wide nor on the encoding of the source.
    const Row rows[] = {
        {"=?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.de>", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_=E2=82=AC?=",
         L"J\u00FCrgen M\u00FCller <jm@example.de>", L"Gr\u00FC\u00DFe aus K\u00F6ln \u20AC"},
        {"=?KOI8-R?B?8NLJzcXS?= <primer@example.ru>", "=?UTF-8?B?0J/RgNC40LzQtdGA?=",
         L"\u041F\u0440\u0438\u043C\u0435\u0440 <primer@example.ru>", L"\u041F\u0440\u0438\u043C\u0435\u0440"},
        {"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= <nihongo@example.jp>",
         "=?Shift_JIS?B?k/qWe4zq?=", L"\u65E5\u672C\u8A9E <nihongo@example.jp>", L"\u65E5\u672C\u8A9E"},
    };
    for (const Row& r : rows) {
        std::string from = r.from, subject = r.subject;
        AddNewMailRow(from, subject);
    }
    for (int i = 0; i < 3; ++i) {
        // For i = 0 this is rows[2], for i = 2 it is rows[0].
        const Row& r = rows[2 - i];  // the last one added is on top
        EXPECT_EQ(WideCell(List(), i, 0), r.shownFrom);
        EXPECT_EQ(WideCell(List(), i, 1), r.shownSubject);
    }
    Pump(100);
    test::SaveScreenshot(GetNewMailDialog(), "new_mail_unicode");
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
        // The cases share one fixture, so the counts are set back before the dialog opens again.
        readNow = later = acknowledged = 0;
        Open();
        AddRow("Ann <ann@example.org>", "Minutes");
        HWND dialog = GetNewMailDialog();
        ASSERT_TRUE(dialog);
        if (c.control) {
            test::PostClick(GetDlgItem(dialog, c.control));
        } else {
            // The list is no button, so Enter has to be turned into a press of the default button
            // by the dialog's message filter.
            test::PostKey(List(), VK_RETURN);
        }
        // Closing happens while posted messages are handled, so the test pumps until the dialog is
        // gone or 5 seconds have passed.
        test::PumpUntil([] { return GetNewMailDialog() == nullptr; }, 5000, FilterDialogMessage);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(GetNewMailDialog(), nullptr);
        EXPECT_EQ(readNow, c.readNow);
        EXPECT_EQ(later, c.later);
        EXPECT_EQ(acknowledged, 1);
        // Once the dialog is closed, the filter must turn down a key message, even one that still
        // names the old window. Otherwise a message loop would lose it.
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
    // Null actions are allowed. Acknowledging does not depend on them, as it runs through the
    // callback set in SetUp.
    OpenNewMailDialog(test::TestInstance(), owner.hwnd(), nullptr, nullptr);
    test::PostClick(GetDlgItem(GetNewMailDialog(), IDC_LATER));
    EXPECT_TRUE(test::PumpUntil([] { return GetNewMailDialog() == nullptr; }, 5000, FilterDialogMessage));
    EXPECT_EQ(acknowledged, 1);
}

TEST_F(NewMailDialogTest, EscDoesNothing) {
    Open();
    AddRow("Ann <ann@example.org>", "Minutes");
    HWND dialog = GetNewMailDialog();
    // A dialog's standard key handling turns Esc into a cancel command, and the dialog has to
    // ignore it. The key goes to the list and to a button, since the focused control may treat
    // keys differently.
    test::PostKey(List(), VK_ESCAPE);
    test::PostKey(GetDlgItem(dialog, IDC_LATER), VK_ESCAPE);
    // There is no event to wait for when nothing should happen, so the messages get a fixed time
    // to take effect.
    Pump(300);
    EXPECT_EQ(GetNewMailDialog(), dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    // The counters only go up, so a sum of 0 means that none of the three callbacks ran.
    EXPECT_EQ(readNow + later + acknowledged, 0);
    EXPECT_EQ(ShownRows().size(), 1u);
}

TEST_F(NewMailDialogTest, AnActionThatOpensTheDialogAgainIsSafe) {
    int laterAfter = 0;
    OpenNewMailDialog(
        test::TestInstance(), owner.hwnd(),
        [&] {
            // A new message arrives while "&Read Now" runs: its open replaces the actions.
            OpenNewMailDialog(test::TestInstance(), owner.hwnd(), nullptr, [&] { ++laterAfter; });
            // This runs after the nested open has replaced the stored actions, the running one
            // among them. The closure must therefore survive its own replacement, or its captures
            // would be gone here. The dialog still closes and acknowledges once, and the new Later
            // action does not run.
            ++readNow;
        },
        nullptr);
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
    // The message box runs its own message loop inside OpenNewMailDialog, so the steps that answer
    // it must be set up before that call.
    test::ModalScript script(
        {
            [&] {
                HWND box = test::FindThreadWindow("#32770", "newmail");
                // Returning false leaves the step to be tried again, until the box exists and is
                // visible.
                if (!box || !IsWindowVisible(box)) return false;
                caption = test::WindowText(box);
                for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    if (test::WindowText(child) == "Failed to create dialog") text = test::WindowText(child);
                test::SaveScreenshot(box, "new_mail_failed");
                // Posted after the texts and the picture have been taken, because OK closes the
                // box and lets OpenNewMailDialog return.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return true;
            },
        },
        [] {
            if (HWND box = test::FindThreadWindow("#32770", "newmail")) PostMessageA(box, WM_COMMAND, IDOK, 0);
        });
    OpenNewMailDialog(
        noTemplates, owner.hwnd(), [this] { ++readNow; }, nullptr);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(caption, "newmail");
    EXPECT_EQ(text, "Failed to create dialog");
    EXPECT_EQ(GetNewMailDialog(), nullptr);
    AddRow("Ann <ann@example.org>", "Minutes");  // shown nowhere
    EXPECT_EQ(acknowledged, 0);

    Open();
    ASSERT_TRUE(GetNewMailDialog());
    AddRow("Bob <bob@example.org>", "Lunch?");
    // The failed attempt leaves nothing behind: the next open works, and the row added in between
    // was dropped and not kept for later.
    EXPECT_EQ(ShownRows(), (Rows{{"Bob <bob@example.org>", "Lunch?"}}));
}

}  // namespace
}  // namespace pelvar
