// How the updater core reaches the person at the instrument. The core never shows anything
// itself: the command line, a window and the tests each implement this, so every message, question
// and step of an update can be driven and checked without a screen.
#pragma once

#include <string>
#include <vector>

// Kinds of an OK-only message: they choose the icon and sound a window uses.
enum TellKind : int {
    kTellWarning = 0,
    kTellError = 1,
    kTellInformation = 2,
    kTellConfirmation = 3,
    kTellPlain = 4,
};

class Operator {
public:
    virtual ~Operator() = default;

    // A message with only an OK button; returns when the operator has read it.
    virtual void Tell(const std::string& text, const std::string& caption, int kind) = 0;
    // A question with OK and Cancel (exclamation icon). True for OK; closing it is Cancel.
    virtual bool Ask(const std::string& text, const std::string& caption) = 0;
    // A question whose OK loses settings the instrument has (going on without the settings that
    // could not be read). A front end that answers questions by itself (--yes) answers this one
    // Cancel: only a person may accept the loss. By default it is asked like any other.
    virtual bool AskLosingSettings(const std::string& text, const std::string& caption) {
        return Ask(text, caption);
    }
    // A question whose careful answer is Cancel (loading older firmware than the instrument
    // runs): a window makes Cancel its default button, so that Enter alone never says OK. A front
    // end that answers questions by itself answers it as it answers Ask; by default it is asked
    // like any other.
    virtual bool AskCancelByDefault(const std::string& text, const std::string& caption) {
        return Ask(text, caption);
    }
    // The status line under the port list. An empty text hides it.
    virtual void Status(const std::string& text) = 0;
    // The progress bar, 0 to 100.
    virtual void Progress(int position) = 0;
    // Lets pending events (window messages, signals) be handled in the middle of an update.
    virtual void PumpEvents() = 0;

    // Asks the operator to pick one of several choices (each a line of text). Returns the index
    // picked, or -1 for none (Cancel). Unlike Ask, a front end must never answer this by itself:
    // picking the wrong one would put another instrument's settings on this one.
    virtual int Choose(const std::string& /*text*/, const std::string& /*caption*/,
                       const std::vector<std::string>& /*choices*/) {
        return -1;
    }
    // Whether a person answers Choose (a window; a terminal whose questions --yes or --no do not
    // answer). The way on after a run depends on it: where a person is asked which update is the
    // instrument's, the same start finishes it; where nobody is, the arguments that name it must
    // be given.
    virtual bool PersonChooses() const { return true; }

    // The instruction line above the port list changed.
    virtual void Instruction(const std::string& /*text*/) {}
    // The update entered one of its steps ("connect", "erase", ...: the names of the update's
    // step table).
    virtual void Stage(const std::string& /*name*/) {}
    // An update starts (true) or has ended (false): a window disables and enables its controls.
    virtual void Busy(bool /*busy*/) {}
};
