/*
 * Turns openvpn's environment into DnsOptions, and DnsOptions into a line of JSON and back. The
 * hook's side runs optionsFromEnvironment and then toRecord; fromRecord is the reading side. Both
 * directions of reading use the same address, domain and device checks and the same limit on
 * entries, so a change to one of these has to suit both. The environment reader drops a bad entry
 * and goes on, while the record reader refuses the whole record.
 */
#include "dns_options.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace dnshook {

namespace {

using Json = nlohmann::ordered_json;

// openvpn numbers the foreign options from 1 without gaps; a server pushes
// a handful, never this many.
constexpr int maxForeignOptions = 256;

bool letterOrDigit(char c)
{
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

void addOnce(std::vector<std::string> &list, const std::string &value)
{
    // Duplicates and entries beyond the limit are dropped without a note in `ignored`. validList
    // refuses longer lists, so this cap also keeps the record readable.
    if (list.size() < maxEntries && std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

// The words of "dhcp-option KIND VALUE"; openvpn separates them by single spaces.
std::vector<std::string> wordsOf(std::string_view text)
{
    std::vector<std::string> words;
    size_t start = 0;
    // The `<=` lets a trailing space yield an empty last word. Two spaces in a row likewise give
    // an empty word between them, which then counts as a word in takeForeignOption.
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const size_t length = space == std::string_view::npos ? std::string_view::npos : space - start;
        words.emplace_back(text.substr(start, length));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    return words;
}

// Takes one foreign option into `options`; names what it left out in `ignored`.
void takeForeignOption(std::string_view text, DnsOptions &options, std::vector<std::string> &ignored)
{
    const std::vector<std::string> words = wordsOf(text);
    if (words.empty() || words[0] != "dhcp-option" || words.size() < 2)
        return;
    const std::string &kind = words[1];
    const bool server = kind == "DNS" || kind == "DNS6";
    const bool domain = kind == "DOMAIN";
    const bool search = kind == "DOMAIN-SEARCH";
    if (!server && !domain && !search)
        return;
    const bool valid = words.size() == 3 && (server ? isIpAddress(words[2]) : isDomainName(words[2]));
    if (!valid) {
        ignored.push_back(kind);
        return;
    }
    // DNS and DNS6 share one list, which keeps the order of the options; either kind may carry an
    // address of either family.
    addOnce(server ? options.servers : domain ? options.domains : options.searchDomains, words[2]);
}

bool validList(const Json &list, bool (*valid)(std::string_view))
{
    if (!list.is_array() || list.size() > maxEntries)
        return false;
    // is_string has to come first, because get_ref throws on a value of another type. An empty
    // list passes.
    return std::all_of(list.begin(), list.end(), [valid](const Json &entry) {
        return entry.is_string() && valid(entry.get_ref<const std::string &>());
    });
}

} // namespace

bool isIpAddress(std::string_view text)
{
    if (text.empty() || text.size() > INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos)
        return false;
    const std::string copy(text);
    // Large enough for either family. The parsed bytes are not used, only whether the parse
    // succeeded.
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, copy.c_str(), address) == 1 || ::inet_pton(AF_INET6, copy.c_str(), address) == 1;
}

bool isDomainName(std::string_view text)
{
    // Only one final dot is taken off, and before the length is measured. "example.org.." still
    // ends in a dot afterwards and fails on its empty last label.
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 253)
        return false;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further dot the label runs to the end of the text. For "a.b" the labels are
        // [0,1) and [2,3); start then becomes 4 and the loop ends.
        const size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view label = text.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return letterOrDigit(c) || c == '-'; }))
            return false;
        start = dot + 1;
    }
    return true;
}

bool isDeviceName(std::string_view text)
{
    // Linux allows 16 bytes for an interface name including the closing zero, hence 15. The two
    // dot names need their own test because a dot is an allowed character.
    if (text.empty() || text.size() > 15 || text == "." || text == "..")
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return letterOrDigit(c) || c == '_' || c == '.' || c == '-'; });
}

std::optional<DnsOptions> optionsFromEnvironment(const Lookup &variable, std::vector<std::string> &ignored,
                                                 std::string &error)
{
    DnsOptions options;
    const char *event = variable("script_type");
    if (!event || (std::string_view(event) != "up" && std::string_view(event) != "down")) {
        error = "script_type is not \"up\" or \"down\"";
        return std::nullopt;
    }
    options.event = event;
    const char *device = variable("dev");
    if (!device || !isDeviceName(device)) {
        error = "dev does not name a network device";
        return std::nullopt;
    }
    options.device = device;
    // Going down carries nothing to apply: the service undoes what it did.
    if (options.event == "down")
        return options;
    // The first unset number ends the search: with 1, 2 and 4 set, only 1 and 2 are read.
    for (int number = 1; number <= maxForeignOptions; ++number) {
        const char *value = variable(("foreign_option_" + std::to_string(number)).c_str());
        if (!value)
            break;
        takeForeignOption(value, options, ignored);
    }
    return options;
}

std::string toRecord(const DnsOptions &options)
{
    // A "down" record has these two members and an "up" record five; fromRecord checks for exactly
    // these counts, so a new member must be added there too.
    Json record{{"event", options.event}, {"device", options.device}};
    if (options.event == "up") {
        record["dns"] = options.servers;
        record["domains"] = options.domains;
        record["search_domains"] = options.searchDomains;
    }
    return record.dump() + "\n";
}

std::optional<DnsOptions> fromRecord(std::string_view text, std::string &error)
{
    if (text.size() > maxRecordBytes) {
        error = "the DNS record is too large";
        return std::nullopt;
    }
    // Anything nested deeper than a list of names is not a record; the
    // parse drops it without descending further.
    const Json record = Json::parse(
        text, [](int depth, Json::parse_event_t, Json &) { return depth <= 2; }, false);
    // Set ahead for all the refusals below; both successful returns clear it. Malformed JSON does
    // not throw here but gives a discarded value, which is not an object.
    error = "the DNS record is not as the DNS hook writes it";
    if (!record.is_object())
        return std::nullopt;
    // A missing member comes back as null, so it fails the type checks below instead of throwing.
    const auto member = [&](const char *name) { return record.contains(name) ? record.at(name) : Json(); };
    DnsOptions options;
    const Json event = member("event");
    const Json device = member("device");
    if (!event.is_string() || !device.is_string() || !isDeviceName(device.get_ref<const std::string &>()))
        return std::nullopt;
    options.event = event.get<std::string>();
    options.device = device.get<std::string>();
    if (options.event == "down" && record.size() == 2) {
        error.clear();
        return options;
    }
    if (options.event != "up" || record.size() != 5 || !validList(member("dns"), isIpAddress)
        || !validList(member("domains"), isDomainName) || !validList(member("search_domains"), isDomainName))
        return std::nullopt;
    // These conversions rely on validList having found only strings in each list.
    options.servers = member("dns").get<std::vector<std::string>>();
    options.domains = member("domains").get<std::vector<std::string>>();
    options.searchDomains = member("search_domains").get<std::vector<std::string>>();
    error.clear();
    return options;
}

} // namespace dnshook
