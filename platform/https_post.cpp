// The thread of an HTTPS post and the hand-back of its reply to the program's
// thread, the same on both sides (only the event seam differs).
#include <atomic>
#include <mutex>
#include <utility>

#include "base/message_numbers.h"
#include "base/secure_wipe.h"
#include "platform/https.h"

namespace pelvar {

namespace {

std::atomic<int> running{0};

}  // namespace

int HttpsPost::Running() { return running.load(); }

struct HttpsPost::Shared {
    std::mutex mutex;
    bool finished = false;
    bool answered = false;
    HttpsReply reply;
};

HttpsPost::~HttpsPost() { Drop(); }

bool HttpsPost::Start(Target parent, HttpsRequest request, Done done) {
    if (Pending()) {
        WipeText(request.form);
        return false;
    }
    // A target of its own for each post: one left from the last post may be
    // gone with its parent.
    // (From inside done the target is kept.)
    if (target_ != nullptr && !handling_) {
        DestroyTarget(target_);
        target_ = nullptr;
    }
    if (target_ == nullptr) target_ = CreateTarget("HTTPSCLASS", "", parent, this, Unhandled::AnswerZero);
    if (target_ == nullptr) {
        WipeText(request.form);
        return false;
    }
    auto shared = std::make_shared<Shared>();
    const std::uintptr_t serial = ++serial_;
    const std::uint64_t work = BeginOutsideWork();
    const Target target = target_;
    ++running;
    thread_ = std::thread([shared, target, serial, work, request = std::move(request)]() mutable {
        HttpsReply reply;
        const bool answered = PostForm(request, reply);
        WipeText(request.form);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->answered = answered;
            shared->reply = std::move(reply);
            shared->finished = true;
        }
        PostFromOutside(work, target, WM_HTTPS_DONE, serial, 0);
        --running;
    });
    shared_ = std::move(shared);
    done_ = std::move(done);
    return true;
}

void HttpsPost::Drop() {
    if (thread_.joinable()) {
        bool finished = false;
        if (shared_) {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            finished = shared_->finished;
            WipeText(shared_->reply.body);
        }
        // One still waiting for its endpoint is not waited for.
        if (finished)
            thread_.join();
        else
            thread_.detach();
    }
    shared_.reset();
    done_ = nullptr;
    if (target_ != nullptr && !handling_) {
        DestroyTarget(target_);
        target_ = nullptr;
    }
}

bool HttpsPost::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/, std::intptr_t& result) {
    result = 0;
    if (message != WM_HTTPS_DONE) return false;
    if (!shared_ || wParam != serial_) return true;
    bool answered = false;
    HttpsReply reply;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->finished) return true;
        answered = shared_->answered;
        reply = std::move(shared_->reply);
    }
    // The thread has handed in its reply: it ends at once.
    if (thread_.joinable()) thread_.join();
    Done done = std::move(done_);
    shared_.reset();
    // The target stays until the next post or Drop: never destroyed from
    // inside its own event.
    handling_ = true;
    if (done) done(answered, reply);
    handling_ = false;
    WipeText(reply.body);
    return true;
}

}  // namespace pelvar
