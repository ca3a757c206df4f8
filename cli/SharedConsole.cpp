/*
 * Gives each update a stream whose LineBuffer gathers characters into lines, puts the prefix in
 * front of each line and hands whole lines to Write. Write strips control characters and, under
 * outputMutex_, either writes the text or holds it while another stream's question is open. Ask
 * takes questionMutex_ and marks the asking buffer; Answered writes what was held and then
 * releases the question. Held lines still waiting when the console is destroyed are written by its
 * destructor.
 */
#include "cli/SharedConsole.h"

#include <streambuf>

#include "core/Text.h"

class SharedConsole::LineBuffer : public std::streambuf {
public:
    LineBuffer(SharedConsole& console, std::string prefix) : console_(console), prefix_(std::move(prefix)) {}
    ~LineBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        // A flush-only call carries eof; not_eof tells the stream it did not fail.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        Put(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
        return n;
    }
    int sync() override {
        // A prompt goes out without its line feed, and atLineStart_ stays false, so the answer's
        // echo on the same line gets no second prefix.
        if (!pending_.empty()) {
            console_.Write(this, pending_);
            pending_.clear();
        }
        return 0;
    }

private:
    void Put(char c) {
        // The prefix is added when a line's first character arrives, so no output adds no prefix.
        // With prefix "[a] ", "ok\n" reaches Write once as "[a] ok\n".
        if (atLineStart_) pending_ += prefix_;
        atLineStart_ = false;
        pending_ += c;
        if (c == '\n') {
            atLineStart_ = true;
            console_.Write(this, pending_);
            pending_.clear();
        }
    }

    SharedConsole& console_;
    std::string prefix_;
    std::string pending_;
    bool atLineStart_ = true;
};

namespace {

// A stream that owns its buffer.
class PrefixedStream : public std::ostream {
public:
    explicit PrefixedStream(std::unique_ptr<std::streambuf> buffer) : std::ostream(buffer.get()), buffer_(std::move(buffer)) {}
    ~PrefixedStream() override { flush(); }

private:
    std::unique_ptr<std::streambuf> buffer_;
};

}  // namespace

SharedConsole::SharedConsole(std::ostream& out) : out_(out) {}

SharedConsole::~SharedConsole() {
    std::lock_guard<std::mutex> lock(outputMutex_);
    for (const std::string& text : held_) out_ << text;
    out_.flush();
}

std::unique_ptr<std::ostream> SharedConsole::Stream(const std::string& prefix) {
    return std::make_unique<PrefixedStream>(std::make_unique<LineBuffer>(*this, prefix));
}

void SharedConsole::Write(const LineBuffer* from, const std::string& given) {
    // Whatever an update writes, the terminal gets no control character but line feeds and tabs.
    const std::string text = ShownText(given, KeptControls::TabsAndLineFeeds);
    std::lock_guard<std::mutex> lock(outputMutex_);
    // Ask stores the asking stream's rdbuf, which is this LineBuffer, so the question's own lines
    // pass and only other streams' lines wait.
    if (asker_ && asker_ != from) {
        held_.push_back(text);
        return;
    }
    out_ << text;
    out_.flush();
}

void SharedConsole::Ask(const std::ostream& asker) {
    // questionMutex_ is taken first and without outputMutex_, so a second asker blocks here while
    // the other streams keep writing.
    questionMutex_.lock();
    std::lock_guard<std::mutex> lock(outputMutex_);
    asker_ = asker.rdbuf();
}

void SharedConsole::Answered() {
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        asker_ = nullptr;
        for (const std::string& text : held_) out_ << text;
        held_.clear();
        out_.flush();
    }
    // The held lines go out before the next asker can lock, so its question is never mixed into
    // them.
    questionMutex_.unlock();
}
