/*
 * Turns the text of a fault into a checked Fault and picks the faults that hold for a session and
 * a reply. ParseFault cuts the text into sessions, action, point and value, looks the names up in
 * the two tables below, and lets Check refuse combinations that make no sense. A FaultSet then
 * copies the faults whose session rule fits its connection number, and Find and Has search that
 * copy in its order.
 */
#include "tools/pop3-test-server/faults.h"

#include <charconv>
#include <utility>

namespace pop3d {
namespace {

struct ActionName {
    std::string_view name;
    FaultAction action;
};
constexpr ActionName kActions[] = {
    {"err", FaultAction::kErr},         {"close", FaultAction::kClose}, {"stall", FaultAction::kStall},
    {"chunk", FaultAction::kChunk},     {"eol", FaultAction::kEol},     {"garbage", FaultAction::kGarbage},
    {"endless", FaultAction::kEndless}, {"long", FaultAction::kLong},   {"binary", FaultAction::kBinary},
    {"raw", FaultAction::kRaw},         {"full", FaultAction::kFull},   {"noclose", FaultAction::kNoClose},
    {"deaf", FaultAction::kDeaf},       {"plus", FaultAction::kPlus},   {"tls", FaultAction::kTls},
};

struct ReplyName {
    std::string_view name;
    ReplyKind kind;
};
constexpr ReplyName kReplies[] = {
    {"greeting", ReplyKind::kGreeting}, {"USER", ReplyKind::kUser}, {"PASS", ReplyKind::kPass},
    {"APOP", ReplyKind::kApop},         {"UIDL", ReplyKind::kUidl}, {"TOP", ReplyKind::kTop},
    {"QUIT", ReplyKind::kQuit},         {"CAPA", ReplyKind::kCapa}, {"STLS", ReplyKind::kStls},
};

// The number must fill the whole text: for "12x" from_chars stops at the x and the end test fails.
// It accepts a minus sign and reports overflow through ec, so both are tested too. On failure out
// may already hold a number.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// Reads a reply name with an optional cut. "TOP.3#10" gives kLines with cut_at 10, then
// top_message 3, and the name left to look up is "TOP".
bool ParsePoint(std::string_view text, Fault& fault) {
    const auto mark = text.find_first_of("#@");
    std::string_view name = text.substr(0, mark);
    if (mark != std::string_view::npos) {
        fault.cut = text[mark] == '#' ? Fault::Cut::kLines : Fault::Cut::kBytes;
        if (!ParseNumber(text.substr(mark + 1), fault.cut_at)) return false;
    }
    if (name.starts_with("TOP.")) {
        // 0 is refused because top_message 0 stands for any TOP, which is written as plain "TOP".
        if (!ParseNumber(name.substr(4), fault.top_message) || fault.top_message == 0) return false;
        name = "TOP";
    }
    for (const auto& r : kReplies) {
        if (r.name == name) {
            fault.reply = r.kind;
            return true;
        }
    }
    return false;
}

// What each action needs: a reply (and which), a value, whether a cut is allowed.
std::string Check(const Fault& f) {
    // An empty result means the fault is accepted. Wherever a value must be a number it is tested
    // here, but the Fault keeps it as text.
    const bool has_reply = f.reply != ReplyKind::kNone;
    const bool cut = f.cut != Fault::Cut::kNone;
    const bool uidl_or_top = f.reply == ReplyKind::kUidl || f.reply == ReplyKind::kTop;
    const bool listing = uidl_or_top || f.reply == ReplyKind::kCapa;
    long long number = 0;
    switch (f.action) {
    case FaultAction::kErr:
        // The value is left unchecked, so err passes with or without one.
        if (!has_reply || cut) return "err needs a reply and no #/@";
        break;
    case FaultAction::kPlus:
        if (!has_reply || cut || !f.value.empty()) return "plus needs a reply and nothing else";
        break;
    case FaultAction::kClose:
    case FaultAction::kStall:
        // A cut is optional: the reply's name alone is enough of a point.
        if (!has_reply || !f.value.empty()) return "close and stall need a point and no value";
        break;
    case FaultAction::kChunk:
        // Two forms exist: with a cut the value must be empty, without one it is a number, so
        // "chunk=7" passes and "chunk=0" does not.
        if (cut) {
            if (!f.value.empty()) return "chunk at a point takes no value";
        } else if (!ParseNumber(f.value, number) || number == 0) {
            return "chunk needs =K, K above 0, or a point";
        }
        break;
    case FaultAction::kEol:
        if (cut || (f.value != "lf" && f.value != "cr")) return "eol needs =lf or =cr";
        break;
    case FaultAction::kGarbage:
    case FaultAction::kDeaf:
        // No test of cut is needed, since ParsePoint succeeds only when it also finds a reply.
        if (has_reply || !f.value.empty()) return "garbage and deaf take nothing";
        break;
    case FaultAction::kEndless:
        if (!listing || cut || !f.value.empty()) return "needs UIDL, TOP or CAPA";
        break;
    case FaultAction::kBinary:
        if (!uidl_or_top || cut || !f.value.empty()) return "needs UIDL or TOP";
        break;
    case FaultAction::kLong:
        // Unlike chunk, a value of 0 is accepted.
        if (!uidl_or_top || cut || !ParseNumber(f.value, number)) return "long needs UIDL or TOP and =BYTES";
        break;
    case FaultAction::kRaw:
        if (!has_reply || cut || f.value.empty()) return "raw needs a reply and =FILE";
        break;
    case FaultAction::kFull:
        if (f.reply != ReplyKind::kTop || cut || !f.value.empty()) return "full needs TOP";
        break;
    case FaultAction::kTls:
        if (has_reply || (f.value != "close" && f.value != "stall" && f.value != "garbage" && f.value != "inject"))
            return "tls needs =close, =stall, =garbage or =inject";
        break;
    case FaultAction::kNoClose:
        if (f.reply != ReplyKind::kQuit || cut || !f.value.empty()) return "noclose needs QUIT";
        break;
    }
    return {};
}

}  // namespace

bool Fault::AppliesTo(int connection) const {
    // With modulus 3 and session 1 this holds for connections 1, 4 and 7.
    if (modulus > 0) return connection % modulus == session;
    return session == 0 || session == connection;
}

bool Fault::Matches(const ReplyId& id) const {
    // This comes before the kind is compared, or a fault without a reply would match nothing but
    // kNone.
    if (reply == ReplyKind::kNone) return true;
    if (reply != id.kind) return false;
    return reply != ReplyKind::kTop || top_message == 0 || top_message == id.message;
}

std::optional<Fault> ParseFault(std::string_view text, std::string& error) {
    Fault fault;
    const auto slash = text.find('/');
    const auto first_special = text.find_first_of(":=");
    // A slash ends the session part only if it stands before the first ':' or '='. In
    // "raw:USER=dir/file" it belongs to the value. Without either mark first_special is npos,
    // which is larger than every position.
    if (slash != std::string_view::npos && slash < first_special) {
        const std::string_view sessions = text.substr(0, slash);
        const auto percent = sessions.find('%');
        bool good = false;
        if (percent == std::string_view::npos) {
            // 0 is refused here, as the field uses it for every connection; leaving the prefix out
            // says the same.
            good = ParseNumber(sessions, fault.session) && fault.session != 0;
        } else {
            // "1%2/" gives session 1 and modulus 2, the odd connections. The session must stay
            // below the modulus because no remainder reaches it.
            good = ParseNumber(sessions.substr(0, percent), fault.session) &&
                   ParseNumber(sessions.substr(percent + 1), fault.modulus) && fault.modulus > 0 &&
                   fault.session < fault.modulus;
        }
        if (!good) {
            error = "bad session number";
            return std::nullopt;
        }
        text.remove_prefix(slash + 1);
    }
    // The value may hold anything (a file name, a text), so it is split off first.
    if (const auto eq = text.find('='); eq != std::string_view::npos) {
        // The split is at the first '=', so later ones stay in the value.
        fault.value = std::string(text.substr(eq + 1));
        text = text.substr(0, eq);
    }
    const auto colon = text.find(':');
    const std::string_view action = text.substr(0, colon);
    bool known = false;
    for (const auto& a : kActions) {
        if (a.name == action) {
            fault.action = a.action;
            known = true;
        }
    }
    if (!known) {
        error = "unknown action";
        return std::nullopt;
    }
    // Without a colon the reply stays kNone. With a colon and nothing after it the empty name is
    // not in kReplies, so the point is bad.
    if (colon != std::string_view::npos && !ParsePoint(text.substr(colon + 1), fault)) {
        error = "bad point";
        return std::nullopt;
    }
    // On success this also clears whatever text error held before the call.
    error = Check(fault);
    if (!error.empty()) return std::nullopt;
    return fault;
}

FaultSet::FaultSet(const std::vector<Fault>& all, int session) {
    // The order of all is kept, and Find depends on it: of two matching faults the earlier one
    // wins.
    for (const auto& f : all) {
        if (f.AppliesTo(session)) faults_.push_back(f);
    }
}

// The pointer leads into faults_, so it must not outlive this set.
const Fault* FaultSet::Find(FaultAction action, const ReplyId& id) const {
    for (const auto& f : faults_) {
        if (f.action == action && f.Matches(id)) return &f;
    }
    return nullptr;
}

// Looks at the action alone, whichever reply the fault names.
bool FaultSet::Has(FaultAction action) const {
    for (const auto& f : faults_) {
        if (f.action == action) return true;
    }
    return false;
}

}  // namespace pop3d
