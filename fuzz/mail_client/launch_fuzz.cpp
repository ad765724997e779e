// Input: a byte of flags (1: an Outlook window is open, 2: starting the
// program fails, 4: the window refuses to come to the front), then the
// ClientFile command line. LaunchMailClient runs over stand-ins for the
// programs and message box seams, defined here in place of the platform's.
// What must hold: only a file ending in ".EXE" is ever started, once at most,
// never through anything but its own name; the file is the command line's
// start (inside its quotes) up to the first blank after ".EXE", the
// parameters all behind that blank; a running Outlook is brought to the
// front instead; a failure, a file behind ".EXE" that is not a program, or a
// line with no ".EXE", shows one "Failed to launch program" box.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/mail_client.h"
#include "platform/message_box.h"
#include "platform/programs.h"

namespace {

struct Seen {
    std::vector<std::string> files, parameters, boxes, captions;
    int broughtToFront = 0;
    bool outlookOpen = false, startFails = false, frontRefused = false;
};
Seen seen;

int outlookWindow;  // its address is the window's handle

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

namespace pelvar {

bool StartProgram(const char* file, const char* parameters, unsigned& error) {
    seen.files.emplace_back(file != nullptr ? file : "(null)");
    seen.parameters.emplace_back(parameters != nullptr ? parameters : "(null)");
    error = seen.startFails ? 2u : 0u;
    return !seen.startFails;
}

void ForEachTopLevelWindow(const WindowVisitor& visit) {
    visit(nullptr, "");
    visit(reinterpret_cast<Target>(1), "Inbox - Notes");
    if (seen.outlookOpen) visit(&outlookWindow, "Inbox - Microsoft Outlook");
}

bool BringWindowToFront(Target window) {
    if (window != &outlookWindow) std::abort();
    ++seen.broughtToFront;
    return !seen.frontRefused;
}

void ShowMessageBox(Target, const char* text, const char* caption, unsigned) {
    seen.boxes.emplace_back(text != nullptr ? text : "(null)");
    seen.captions.emplace_back(caption != nullptr ? caption : "(null)");
}

}  // namespace pelvar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    seen = Seen{};
    seen.outlookOpen = (data[0] & 1) != 0;
    seen.startFails = (data[0] & 2) != 0;
    seen.frontRefused = (data[0] & 4) != 0;
    std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
    line = line.substr(0, line.find('\0'));

    pelvar::LaunchMailClient(line.c_str());

    // The work copy, as a 260-byte buffer holds it.
    const std::string text = line.substr(0, 259);
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool outlook = lower.find("outlook") != std::string::npos;
    if (seen.broughtToFront > 1 || (seen.broughtToFront == 1 && !(outlook && seen.outlookOpen))) std::abort();
    if (outlook && seen.outlookOpen && !seen.frontRefused) {
        if (!seen.files.empty() || !seen.boxes.empty()) std::abort();
        return 0;
    }
    if (seen.files.size() > 1) std::abort();
    const std::string upper = Upper(text);
    if (seen.files.empty()) {
        // Nothing started: silently for an empty line, else the one box that
        // says the file is not a program (a line without ".EXE" too).
        if (upper.empty()) {
            if (!seen.boxes.empty()) std::abort();
        } else if (seen.boxes.size() != 1 || seen.captions[0] != "Error" ||
                   seen.boxes[0].rfind("Failed to launch program '", 0) != 0 || seen.boxes[0].size() < 14 ||
                   seen.boxes[0].compare(seen.boxes[0].size() - 14, 14, "[reason = 193]") != 0) {
            std::abort();
        }
        return 0;
    }

    const std::string& file = seen.files[0];
    const std::string& parameters = seen.parameters[0];
    const std::size_t exe = upper.find(".EXE");
    if (exe == std::string::npos) std::abort();
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".EXE") != 0) std::abort();
    if (file.size() > 259) std::abort();
    // The file is where the command line starts, behind an opening quote.
    const std::size_t start = !upper.empty() && upper[0] == '"' ? 1 : 0;
    if (upper.compare(start, file.size(), file) != 0) std::abort();
    // Nothing behind the first blank after ".EXE" is part of the file, and
    // all of it is the parameters.
    const std::size_t blank = upper.find(' ', exe);
    if (file.find(' ', exe >= start ? exe - start : 0) != std::string::npos) std::abort();
    const std::string expected = blank == std::string::npos ? "" : upper.substr(blank + 1);
    if (parameters != expected) std::abort();

    if (seen.startFails) {
        if (seen.boxes.size() != 1 || seen.captions[0] != "Error" ||
            seen.boxes[0].rfind("Failed to launch program '", 0) != 0)
            std::abort();
    } else if (!seen.boxes.empty()) {
        std::abort();
    }
    return 0;
}
