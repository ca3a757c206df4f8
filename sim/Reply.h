// The one shape of every answer the instrument's application firmware gives: a carriage return,
// the text, a carriage return and the prompt ">". Handlers build their replies only through here.
#pragma once

#include <string>
#include <string_view>

namespace sim::reply {

inline std::string Value(std::string_view value) {
    std::string out = "\r";
    out.append(value);
    out += "\r>";
    return out;
}
inline std::string Ok() { return Value("OK"); }
inline std::string Error() { return Value("ERROR"); }
// A setting confirmed by the older command set: the bare prompt.
inline std::string Prompt() { return "\r>"; }

}  // namespace sim::reply
