/*
 * Splits one profile line into words with a state machine that takes one character per turn, and
 * makes names fit for messages. A backslash is only noted on its own turn; the next turn then
 * takes its character literally. A closing quote ends its word at once, so "a"b gives the two
 * words a and b.
 */
#include "profile_words.h"

#include <cctype>
#include <cstring>

namespace qimovpn {

namespace {

bool space(char c)
{
    return c == '\0' || std::strchr(whiteSpace, c) != nullptr;
}

enum class State { between, plain, doubleQuoted, singleQuoted };

} // namespace

std::optional<std::vector<std::string>> openvpnWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    State state = State::between;
    bool escaped = false;
    // openvpn reads the line's own end, and then the end of the text.
    for (std::size_t at = 0; at <= line.size(); ++at) {
        // The extra turn past the last character gives '\0', which space() accepts, so "dev tun"
        // yields its second word even without a line feed.
        const char c = at < line.size() ? line[at] : '\0';
        if (!escaped && c == '\\' && state != State::singleQuoted) {
            escaped = true;
            continue;
        }
        bool done = false;
        switch (state) {
        case State::between:
            if (space(c))
                break;
            // openvpn ends the line here even after a backslash.
            if (c == '#' || c == ';')
                return words;
            if (!escaped && c == '"') {
                state = State::doubleQuoted;
            } else if (!escaped && c == '\'') {
                state = State::singleQuoted;
            } else {
                // A quote counts only at a word's start: a"b" stays one word, quotes included.
                state = State::plain;
                word += c;
            }
            break;
        case State::plain:
            if (!escaped && space(c))
                done = true;
            else
                word += c;
            break;
        case State::doubleQuoted:
            if (!escaped && c == '"')
                done = true;
            else
                word += c;
            break;
        case State::singleQuoted:
            if (c == '\'')
                done = true;
            else
                word += c;
            break;
        }
        if (done) {
            words.push_back(std::move(word));
            word.clear();
            state = State::between;
        }
        escaped = false;
    }
    // An open quotation, or a backslash before the end of the text.
    if (state != State::between)
        return std::nullopt;
    return words;
}

std::string shown(std::string name)
{
    if (name.size() > 40)
        name = name.substr(0, 40) + "...";
    // isprint() is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char &c : name)
        if (!std::isprint(static_cast<unsigned char>(c)))
            c = '?';
    return name;
}

} // namespace qimovpn
