/*
 * Writes messages and questions to err and progress to out: a bar redrawn in place on a terminal,
 * or percentage lines in a log. Tell, Ask, AskLosingSettings and Choose each end a shown bar line
 * first, write caption and text through the control-character filters, and keep the caption. Each
 * then redraws the bar after its text when a status is set. Answers come from the AnswerPolicy or,
 * when a person can answer, from lines read on inputFd. QuestionScope wraps each such question in
 * onQuestion calls.
 */
#include "cli/TerminalOperator.h"

#include <cctype>
#include <cstdlib>

#include "core/Text.h"
#include "platform/Terminal.h"

namespace {

// Whatever text the terminal is given (a message naming an instrument, a status line, a choice
// read from a record) reaches it without a control character but line feeds and tabs: an
// instrument called ESC [2J clears no one's screen. The bar's own carriage return and erase are the
// only control sequences written. A choice is one line.
std::string TerminalLines(const std::string& text) { return ShownText(text, KeptControls::TabsAndLineFeeds); }
std::string TerminalLine(const std::string& text) { return ShownText(text); }

// At 47%, DrawBar fills 47 * 30 / 100 = 14 cells with # and 16 with -.
constexpr int kBarWidth = 30;

// The unsigned char cast keeps bytes above 127 from reaching std::tolower as negative values.
// Answers then compare in lower case, so OK and Yes match.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// This also strips the carriage return that ReadLine keeps from CR LF input. An all-blank line
// gives an empty answer, which matches nothing, so the question is asked again.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

// Calls onQuestion with true when made and false when destroyed, so the terminal is released on
// every way out of a question. With --yes, --no or no terminal it holds no hook and calls nothing.
class TerminalOperator::QuestionScope {
public:
    explicit QuestionScope(const TerminalOperator& oper)
        : hook_(oper.PersonAnswers() ? oper.setup_.onQuestion : nullptr) {
        if (hook_) hook_(true);
    }
    ~QuestionScope() {
        if (hook_) hook_(false);
    }
    QuestionScope(const QuestionScope&) = delete;
    QuestionScope& operator=(const QuestionScope&) = delete;

private:
    std::function<void(bool)> hook_;
};

bool TerminalOperator::PersonAnswers() const {
    return setup_.answers == AnswerPolicy::AskTerminal && setup_.inputIsTerminal;
}

TerminalOperator::TerminalOperator(std::ostream& out, std::ostream& err, const TerminalSetup& setup)
    : out_(out), err_(err), setup_(setup) {}

// The bar is written without a newline so that it can overwrite itself. The newline is added only
// while a bar is shown, so a second call writes nothing.
void TerminalOperator::FinishLine() {
    if (barShown_) {
        out_ << "\n";
        out_.flush();
        barShown_ = false;
    }
}

void TerminalOperator::Tell(const std::string& text, const std::string& caption, int /*kind*/) {
    FinishLine();
    lastCaption_ = caption;
    err_ << TerminalLines(caption) << ":\n" << TerminalLines(text) << "\n";
    err_.flush();
    if (setup_.outputIsTerminal && !status_.empty()) DrawBar();
}

// Stops at a line feed, which is not stored. On any result but a byte or an interruption, a
// partial line still counts: input ending in ok without a line feed gives true with ok, and the
// next call gives false.
bool TerminalOperator::ReadLine(std::string* line) {
    line->clear();
    for (;;) {
        char c = 0;
        const InputByte got = ReadInputByte(setup_.inputFd, &c);
        if (got == InputByte::Read) {
            if (c == '\n') return true;
            line->push_back(c);
            continue;
        }
        if (got == InputByte::Interrupted) {
            // A signal while the question waits: let it be handled, then keep waiting.
            PumpEvents();
            continue;
        }
        return !line->empty();
    }
}

// The scope is taken before the question is written, so the terminal is held before the question
// appears.
bool TerminalOperator::Ask(const std::string& text, const std::string& caption) {
    FinishLine();
    const QuestionScope question(*this);
    lastCaption_ = caption;
    err_ << TerminalLines(caption) << ":\n" << TerminalLines(text) << "\n";
    bool ok = false;
    switch (setup_.answers) {
        case AnswerPolicy::AlwaysOk:
            err_ << "-> OK (--yes)\n";
            ok = true;
            break;
        case AnswerPolicy::AlwaysCancel:
            err_ << "-> Cancel (--no)\n";
            break;
        case AnswerPolicy::AskTerminal:
            if (!setup_.inputIsTerminal) {
                err_ << "-> Cancel (no terminal to ask; give --yes or --no to answer)\n";
                break;
            }
            // Asks until a known word comes: maybe or a blank line asks again, and end of input
            // cancels.
            for (;;) {
                err_ << "OK or Cancel? [ok/cancel] ";
                err_.flush();
                std::string line;
                if (!ReadLine(&line)) {
                    err_ << "\n-> Cancel\n";
                    break;
                }
                const std::string answer = Lower(Trim(line));
                if (answer == "ok" || answer == "o" || answer == "yes" || answer == "y") {
                    ok = true;
                    break;
                }
                if (answer == "cancel" || answer == "c" || answer == "no" || answer == "n") break;
            }
            break;
    }
    err_.flush();
    if (setup_.outputIsTerminal && !status_.empty()) DrawBar();
    return ok;
}

// Only --yes is handled apart. --no and a terminal get the ordinary question, while --yes becomes
// Cancel with a note on how to accept.
bool TerminalOperator::AskLosingSettings(const std::string& text, const std::string& caption) {
    if (setup_.answers != AnswerPolicy::AlwaysOk) return Ask(text, caption);
    // --yes speaks for the questions of a routine update, never for losing settings.
    FinishLine();
    const QuestionScope question(*this);
    lastCaption_ = caption;
    err_ << TerminalLines(caption) << ":\n" << TerminalLines(text) << "\n"
         << "-> Cancel (--yes does not accept losing settings; to go on without them, run again on a "
            "terminal without --yes and answer OK)\n";
    err_.flush();
    if (setup_.outputIsTerminal && !status_.empty()) DrawBar();
    return false;
}

// Returns the chosen index counted from zero, or -1 for none; the list numbers the choices from
// one.
int TerminalOperator::Choose(const std::string& text, const std::string& caption,
                             const std::vector<std::string>& choices) {
    FinishLine();
    const QuestionScope question(*this);
    lastCaption_ = caption;
    err_ << TerminalLines(caption) << ":\n" << TerminalLines(text) << "\n";
    int picked = -1;
    if (!PersonAnswers()) {
        // --yes speaks for OK/Cancel questions only: which instrument is on the bench is for a
        // person to say (or --finish SERIAL).
        err_ << "-> none chosen (only a person at the terminal, or --finish SERIAL, can choose)\n";
    } else {
        for (std::size_t i = 0; i < choices.size(); ++i) err_ << "  " << i + 1 << ") " << TerminalLine(choices[i]) << "\n";
        for (;;) {
            err_ << "Number of the instrument connected, or cancel: ";
            err_.flush();
            std::string line;
            if (!ReadLine(&line)) {
                err_ << "\n-> none chosen\n";
                break;
            }
            const std::string answer = Lower(Trim(line));
            if (answer == "cancel" || answer == "c" || answer == "no" || answer == "n") break;
            // strtol alone takes 2x as 2 and an empty text as 0, so the whole answer must be
            // digits and in range. With three choices, 2 picks index 1, while 0, 4 or 2x ask
            // again.
            char* end = nullptr;
            const long n = std::strtol(answer.c_str(), &end, 10);
            if (!answer.empty() && end && *end == '\0' && n >= 1 && n <= static_cast<long>(choices.size())) {
                picked = static_cast<int>(n - 1);
                break;
            }
        }
    }
    err_.flush();
    if (setup_.outputIsTerminal && !status_.empty()) DrawBar();
    return picked;
}

// Whatever line is typed, or end of input, lets the work go on.
void TerminalOperator::PauseForReader() {
    if (!PersonAnswers()) return;
    FinishLine();
    const QuestionScope question(*this);
    err_ << "Press Enter to go on, or Ctrl+C to stop. ";
    err_.flush();
    std::string line;
    ReadLine(&line);
}

// The carriage return goes back to the start of the line, and the closing erase clears what a
// longer earlier status left. The percent is padded to three columns, so 7 shows as two blanks and
// 7; position is read as 0 to 100.
void TerminalOperator::DrawBar() {
    const int filled = position_ * kBarWidth / 100;
    out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kBarWidth - filled), '-') << "] ";
    const std::string pct = std::to_string(position_);
    out_ << std::string(3 - pct.size(), ' ') << pct << "% " << TerminalLines(status_) << "\x1b[K";
    out_.flush();
    barShown_ = true;
}

// On a terminal, an empty status ends the bar line. In a log, each new non-empty status is a line
// such as [ 42%] followed by its text.
void TerminalOperator::Status(const std::string& text) {
    if (text == status_) return;
    status_ = text;
    if (setup_.outputIsTerminal) {
        if (text.empty()) {
            FinishLine();
        } else {
            DrawBar();
        }
        return;
    }
    if (!text.empty()) {
        out_ << "[" << (position_ < 10 ? "  " : position_ < 100 ? " " : "") << position_ << "%] " << TerminalLines(text) << "\n";
        out_.flush();
    }
}

void TerminalOperator::Progress(int position) {
    if (position == position_) return;
    position_ = position;
    if (setup_.outputIsTerminal) {
        if (!status_.empty()) DrawBar();
        return;
    }
    // A line every tenth of the way is enough for a log; a fall (a failed run) starts again.
    const int decile = position / 10;
    if (decile < lastPlainDecile_) lastPlainDecile_ = decile;
    if (decile > lastPlainDecile_) {
        lastPlainDecile_ = decile;
        if (position > 0) {
            out_ << "[" << (position < 10 ? "  " : position < 100 ? " " : "") << position << "%]\n";
            out_.flush();
        }
    }
}

void TerminalOperator::PumpEvents() {
    if (onPump) onPump();
}

// Ends a bar line when an update stops, so the closing lines start on a line of their own.
void TerminalOperator::Busy(bool busy) {
    if (onBusy) onBusy(busy);
    if (!busy) FinishLine();
}
