// The fault scenarios chosen on the command line (grammar in README.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pop3d {

// The server's replies that a fault can name.
enum class ReplyKind { kNone, kGreeting, kUser, kPass, kApop, kUidl, kTop, kQuit, kCapa, kStls };

// Which reply is being sent: its kind and, for TOP, the message number asked for.
struct ReplyId {
    ReplyKind kind = ReplyKind::kNone;
    long message = 0;
};

enum class FaultAction {
    kErr,
    kClose,
    kStall,
    kChunk,
    kEol,
    kGarbage,
    kEndless,
    kLong,
    kBinary,
    kRaw,
    kFull,
    kNoClose,
    kDeaf,
    kPlus,
    kTls
};

struct Fault {
    // The connections it applies to: every one (0), the one numbered session, or with
    // modulus above 0 those whose number divided by modulus leaves session.
    int session = 0;
    int modulus = 0;
    FaultAction action = FaultAction::kErr;
    ReplyKind reply = ReplyKind::kNone;  // kNone: every reply
    long top_message = 0;                // with kTop: 0 any TOP, else only TOP of this message
    enum class Cut { kNone, kLines, kBytes } cut = Cut::kNone;
    long long cut_at = 0;
    std::string value;

    bool Matches(const ReplyId& id) const;
    bool AppliesTo(int connection) const;
};

// Parses one --fault FAULT; on failure gives nullopt and says why in error.
std::optional<Fault> ParseFault(std::string_view text, std::string& error);

// The faults that apply to one session.
class FaultSet {
public:
    FaultSet(const std::vector<Fault>& all, int session);

    // The first fault of this action that applies to the reply (a fault that names no
    // reply applies to all), or nullptr.
    const Fault* Find(FaultAction action, const ReplyId& id) const;
    bool Has(FaultAction action) const;

private:
    std::vector<Fault> faults_;
};

}  // namespace pop3d
