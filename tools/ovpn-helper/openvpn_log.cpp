/*
 * Picks from openvpn's output the one line that best tells why it stopped. stopReasonFromLog reads
 * the end of the log file and hands it to stopReason, which splits it into lines, strips their
 * time stamps and searches them in up to three passes, from the most telling kind of message to
 * the least. The chosen line goes through presentable before it is returned. The result is empty
 * when no line matches or the file cannot be opened.
 */
#include "openvpn_log.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace qimovpn {

namespace {

constexpr std::streamoff tailBytes = 64 * 1024;
constexpr size_t maxReasonLength = 300;
// A word this long made only of base64 letters may be key material.
constexpr size_t keyLikeLength = 32;

bool digitsAt(const std::string &line, size_t from, size_t count)
{
    if (line.size() < from + count)
        return false;
    return std::all_of(line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(from + count),
                       [](unsigned char c) { return std::isdigit(c); });
}

// "2026-12-15 21:33:05 text" -> "text"; openvpn stamps every line it logs
// except the option errors it prints before logging starts.
std::string withoutTimeStamp(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The stamp and its space take 20 characters, indexes 0 to 19. The order of the tests matters:
    // each length check comes before the index it covers, so a short line fails early instead of
    // being read past its end.
    const bool stamped = digitsAt(line, 0, 4) && line[4] == '-' && digitsAt(line, 5, 2) && line[7] == '-'
        && digitsAt(line, 8, 2) && line[10] == ' ' && digitsAt(line, 11, 2) && line[13] == ':'
        && digitsAt(line, 14, 2) && line[16] == ':' && digitsAt(line, 17, 2) && line.size() > 20 && line[19] == ' ';
    return stamped ? line.substr(20) : line;
}

bool containsNoCase(const std::string &text, const std::string &part)
{
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

bool base64Letter(unsigned char c)
{
    return std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
}

// Printable, key-like words blanked, at most maxReasonLength characters.
std::string presentable(const std::string &line)
{
    std::string out;
    std::string word;
    const auto flush = [&] {
        out += word.size() >= keyLikeLength ? std::string("[...]") : word;
        word.clear();
    };
    for (const char raw : line) {
        const auto c = static_cast<unsigned char>(raw);
        if (base64Letter(c)) {
            word += raw;
            continue;
        }
        flush();
        out += std::isprint(c) ? raw : '?';
    }
    flush();
    // Cut only after blanking: cutting first could leave fewer than 32 letters of a key at the
    // limit, and that rest would pass as an ordinary word.
    if (out.size() > maxReasonLength)
        out = out.substr(0, maxReasonLength) + "...";
    return out;
}

} // namespace

std::string stopReason(const std::string &output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(withoutTimeStamp(line));

    const auto first = [&](auto matches) -> const std::string * {
        const auto found = std::find_if(lines.begin(), lines.end(), matches);
        return found == lines.end() ? nullptr : &*found;
    };
    const std::string fatal = "Exiting due to fatal error";
    const std::string *reason = first([](const std::string &line) { return line.rfind("Options error:", 0) == 0; });
    // The fatal line contains "error" itself, so it is excluded here and left to the last pass; it
    // says that openvpn stopped, not why.
    if (!reason)
        reason = first([&](const std::string &line) {
            return (containsNoCase(line, "error") || line.find("AUTH_FAILED") != std::string::npos)
                && line.rfind(fatal, 0) != 0;
        });
    if (!reason)
        reason = first([&](const std::string &line) { return line.rfind(fatal, 0) == 0; });
    return reason ? presentable(*reason) : std::string();
}

std::string stopReasonFromLog(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A log of 100 KiB is read from byte 36864, a log under 64 KiB from its start. The first line
    // read may be a fragment.
    file.seekg(std::max<std::streamoff>(0, size - tailBytes));
    std::ostringstream text;
    text << file.rdbuf();
    return stopReason(text.str());
}

} // namespace qimovpn
