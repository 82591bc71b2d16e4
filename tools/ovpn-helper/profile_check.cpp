#include "profile_check.h"

#include "profile_directives.h"
#include "profile_words.h"

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

namespace qimovpn {

namespace {

constexpr std::size_t maxLineLength = 255;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr const char *addedPin = "remote-cert-tls server";

std::string_view withoutLeadingSpace(std::string_view line)
{
    const auto first = line.find_first_not_of(whiteSpace);
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// "<name>" alone on a line (after openvpn's optional "--") opens a block.
std::optional<std::string> blockStart(const std::vector<std::string> &words)
{
    if (words.size() != 1)
        return std::nullopt;
    std::string_view word = words.front();
    if (word.rfind("--", 0) == 0)
        word.remove_prefix(2);
    if (word.size() < 2 || word.front() != '<' || word.back() != '>')
        return std::nullopt;
    return std::string(word.substr(1, word.size() - 2));
}

class Checker {
public:
    // Takes one line and whether a line feed ended it; false (with
    // `message()`) ends the check.
    bool take(std::string raw, bool lineFeed)
    {
        ++m_lineNumber;
        // openvpn reads a profile in pieces of 255 bytes: a longer line would
        // be read as several, and fails its own check anyway.
        if (raw.size() >= maxLineLength)
            return refuse("The profile has a line longer than openvpn reads");
        // Like openvpn, skip a byte-order mark on the first line.
        if (m_lineNumber == 1 && raw.rfind(byteOrderMark, 0) == 0)
            raw.erase(0, byteOrderMark.size());
        if (!m_openBlock.empty()) {
            // As openvpn reads it: the block ends at the first line that,
            // after leading white space, starts with the closing tag; the rest
            // of that line is ignored, and the lines after it are directives.
            if (withoutLeadingSpace(raw).rfind("</" + m_openBlock + ">", 0) == 0) {
                m_openBlock.clear();
                return keep(raw);
            }
            // A <connection> holds directives, which openvpn reads as it reads
            // the profile's own; other blocks hold key material.
            if (m_openBlock != "connection")
                return keep(raw);
            return takeDirective(raw, lineFeed, true);
        }
        return takeDirective(raw, lineFeed, false);
    }

    ProfileCheck finish()
    {
        if (!m_anyDirective)
            return refused("The profile is empty");
        if (!m_openBlock.empty())
            return refused("The profile leaves a block open: " + shown(m_openBlock));
        // openvpn takes the last word on key material; "name [inline]" after
        // the block, or without one, names a file called "[inline]".
        for (const auto &[name, byArgument] : m_lastGivenByArgument)
            if (byArgument)
                return refused("The profile gives " + name + " as [inline] and no <" + name
                               + "> block follows; openvpn would read a file of that name");
        if (!m_hasRemote)
            return refused("The profile is not an OpenVPN client profile: it names no remote");
        if (!m_pinned) {
            m_result.checkedProfile.insert(0, std::string(addedPin) + "\n");
            m_result.notes.push_back(std::string("QimOVPN: added \"") + addedPin
                                     + "\": the profile pins nothing about the server's certificate");
        }
        m_result.accepted = true;
        return m_result;
    }

    ProfileCheck refused(const std::string &message) const { return ProfileCheck{false, message, false, {}, {}}; }
    const std::string &message() const { return m_message; }

private:
    bool takeDirective(const std::string &raw, bool lineFeed, bool inConnection)
    {
        const auto words = openvpnWords(lineFeed ? raw + '\n' : raw);
        if (!words)
            return refuse("The profile has a line with an open quotation or a backslash at its end");
        if (words->empty())
            return keep(raw);
        m_anyDirective = true;
        if (const auto block = blockStart(*words)) {
            if (inConnection)
                return refuse("The profile holds a block that is not allowed inside <connection>: " + shown(*block));
            if (!allowedBlock(*block))
                return refuse("The profile holds a block that is not allowed: " + shown(*block));
            m_openBlock = *block;
            if (keyMaterial(*block))
                m_lastGivenByArgument[*block] = false;
            m_pinned = m_pinned || pinsServerCertificate(*block);
            return keep(raw);
        }
        const Directive directive = directiveOf(*words);
        const Verdict verdict = judge(directive);
        if (verdict.treatment == Treatment::refuse)
            return refuse(verdict.message);
        if (verdict.treatment == Treatment::leaveOut) {
            m_result.notes.push_back(leftOutNote(directive.name, m_lineNumber));
            return true;
        }
        const std::string &name = directive.name;
        m_hasRemote = m_hasRemote || name == "remote";
        m_pinned = m_pinned || pinsServerCertificate(name);
        if (name == "auth-user-pass")
            m_result.needsCredentials = true;
        if (keyMaterial(name))
            m_lastGivenByArgument[name] = true;
        return keep(raw);
    }

    bool keep(const std::string &raw)
    {
        m_result.checkedProfile += raw;
        m_result.checkedProfile += '\n';
        return true;
    }

    bool refuse(const std::string &message)
    {
        m_message = message;
        return false;
    }

    ProfileCheck m_result;
    std::string m_message;
    std::string m_openBlock;
    std::map<std::string, bool> m_lastGivenByArgument;
    int m_lineNumber = 0;
    bool m_anyDirective = false;
    bool m_hasRemote = false;
    bool m_pinned = false;
};

} // namespace

ProfileCheck checkProfile(const std::string &text)
{
    Checker checker;
    if (text.find('\0') != std::string::npos)
        return checker.refused("The profile is not text");
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);)
        if (!checker.take(std::move(raw), !lines.eof()))
            return checker.refused(checker.message());
    return checker.finish();
}

std::string profileNotes(const ProfileCheck &check)
{
    std::string text;
    for (const std::string &note : check.notes)
        text += note + "\n";
    return text;
}

} // namespace qimovpn
