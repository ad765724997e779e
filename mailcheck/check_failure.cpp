/*
 * Gives failure codes their names and texts from a table built out of the same macro list as the
 * enum, and composes the full reason with its number, address count and server words.
 * ConnectFailure works the other way, from a socket error to a code.
 */
#include "mailcheck/check_failure.h"

#include "platform/network.h"

namespace pelvar {
namespace {

struct FailureRow {
    FailureCode code;
    const char* name;
    const char* text;
};

// Rows stand in the enum's order, so the row at index i holds code i + 1; RowOf relies on it.
constexpr FailureRow kRows[] = {
#define PELVAR_FAILURE_ROW(name, text) {FailureCode::name, #name, text},
    PELVAR_CHECK_FAILURES(PELVAR_FAILURE_ROW)
#undef PELVAR_FAILURE_ROW
};

constexpr bool RowsFitTheTip() {
    for (const FailureRow& row : kRows) {
        std::size_t length = 0;
        while (row.text[length] != '\0') ++length;
        if (length > kMaxFailureTextLength) return false;
    }
    return true;
}
static_assert(RowsFitTheTip(), "a failure text is too long for the tray tip");

const FailureRow* RowOf(FailureCode code) {
    // HostNotFound is 1 and gives row 0. None would wrap round to a huge index.
    const auto index = static_cast<std::size_t>(code) - 1;
    if (code == FailureCode::None || index >= std::size(kRows)) return nullptr;
    return &kRows[index];
}

}  // namespace

const char* FailureCodeText(FailureCode code) {
    const FailureRow* row = RowOf(code);
    return row != nullptr ? row->text : "";
}

const char* FailureCodeName(FailureCode code) {
    const FailureRow* row = RowOf(code);
    return row != nullptr ? row->name : "None";
}

std::string CheckFailure::Text() const {
    std::string text = FailureCodeText(code);
    // With both parts: "connection refused (10061) at 2 addresses".
    if (detail != 0 && failed()) text += " (" + std::to_string(detail) + ")";
    if (addresses > 1 && failed()) text += " at " + std::to_string(addresses) + " addresses";
    return text;
}

// That example is 41 characters, over the 32 allowed, so the count is dropped and 26 remain.
std::string CheckFailure::Shown() const {
    std::string text = Text();
    // The tip has no room for the count.
    if (text.size() > kMaxFailureTextLength) {
        CheckFailure one = *this;
        one.addresses = 0;
        text = one.Text();
    }
    // The 2 is for ": ". "OAuth login fail" has 16 characters, which leaves 14 for the server's
    // words.
    if (serverReason.empty() || !failed() || text.size() + 2 >= kMaxFailureTextLength) return text;
    text += ": " + serverReason.substr(0, kMaxFailureTextLength - text.size() - 2);
    while (text.back() == ' ') text.pop_back();
    return text;
}

CheckFailure ConnectFailure(int error, int addresses) {
    CheckFailure failure;
    switch (static_cast<NetError>(error)) {
    case NetError::HostNotFound:
    case NetError::TryAgain:
    case NetError::NoRecovery: return {FailureCode::HostNotFound, error};
    // The name is known but has no address (of the families asked for).
    case NetError::NoData: return {FailureCode::NoAddress};
    case NetError::ConnectionRefused: failure = {FailureCode::ConnectionRefused, error}; break;
    case NetError::TimedOut: failure = {FailureCode::ConnectTimedOut, error}; break;
    case NetError::NetworkUnreachable:
    case NetError::HostUnreachable:
    case NetError::NetworkDown: failure = {FailureCode::NetworkUnreachable, error}; break;
    default: failure = {FailureCode::ConnectFailed, error}; break;
    }
    // One address leaves the count at 0. The lookup failures above returned without one.
    if (addresses > 1) failure.addresses = addresses;
    return failure;
}

}  // namespace pelvar
