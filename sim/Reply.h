// The one shape of every answer the instrument's application firmware gives: a line break, the
// text, a line break and the prompt ">". Which line breaks ("\r" or "\r\n", sim/Variant.h) is the
// answering instrument's framing: the firmware sets it for the command it runs (Answering), and
// handlers build their replies only through here.
#pragma once

#include <string>
#include <string_view>

#include "sim/Variant.h"

namespace sim::reply {

namespace detail {
// The framing of the instrument whose command runs on this thread (each instrument answers on
// the thread that feeds it its bytes).
inline thread_local ReplyFraming tFraming;
inline const char* Break(LineBreak b) {
    switch (b) {
        case LineBreak::Cr: return "\r";
        case LineBreak::CrLf: return "\r\n";
        case LineBreak::CrLfCr: return "\r\n\r";
    }
    return "\r";
}
}  // namespace detail

// While it lives, replies are framed as this instrument frames them.
class Answering {
public:
    explicit Answering(const ReplyFraming& framing) : saved_(detail::tFraming) { detail::tFraming = framing; }
    ~Answering() { detail::tFraming = saved_; }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

private:
    ReplyFraming saved_;
};

inline std::string Value(std::string_view value) {
    std::string out = detail::Break(detail::tFraming.lead);
    out.append(value);
    out += detail::Break(detail::tFraming.close);
    out += '>';
    return out;
}
inline std::string Ok() { return Value("OK"); }
inline std::string Error() { return Value("ERROR"); }
// A setting confirmed by the older command set: the bare prompt.
inline std::string Prompt() { return std::string(detail::Break(detail::tFraming.close)) + ">"; }

}  // namespace sim::reply
