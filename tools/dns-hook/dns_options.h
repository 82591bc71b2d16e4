#pragma once
// The DNS settings of an OpenVPN tunnel as the DNS hook hands them to the
// tunnel service: what openvpn's environment says ("dhcp-option DNS ...",
// pushed by the server or set in the profile), reduced to values that parse
// as addresses and domain names, and the small JSON record that carries
// them. The service reads the record with the same checks: it comes from
// the tunnel user's folder, so nothing in it is taken on trust.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dnshook {

// Most entries of one kind kept; a resolver uses the first few anyway.
inline constexpr std::size_t maxEntries = 16;
// Most bytes of a record the service reads.
inline constexpr std::size_t maxRecordBytes = 64 * 1024;

struct DnsOptions {
    // "up" (the tunnel device is up: apply) or "down" (undo).
    std::string event;
    // openvpn's tunnel device.
    std::string device;
    // Resolver addresses, IPv4 and IPv6, in openvpn's order.
    std::vector<std::string> servers;
    // "DOMAIN" (the connection's own domain) and "DOMAIN-SEARCH" entries.
    std::vector<std::string> domains;
    std::vector<std::string> searchDomains;

    bool operator==(const DnsOptions &) const = default;
};

// An IPv4 address in dotted decimal or an IPv6 address, nothing around it
// (no zone, no prefix length, no port).
bool isIpAddress(std::string_view text);
// A host or domain name of letters, digits and inner hyphens, labels of 1
// to 63 characters, at most 253 characters, an optional final dot.
bool isDomainName(std::string_view text);
// A network device name as Linux takes it: 1 to 15 of [A-Za-z0-9_.-],
// neither "." nor "..".
bool isDeviceName(std::string_view text);

// Reads openvpn's variables through `variable` (null when unset):
// "script_type", "dev" and "foreign_option_1", "foreign_option_2", ...
// Entries that do not parse are left out, each named in `ignored` by its
// kind (never its value); kinds other than DNS, DNS6, DOMAIN and
// DOMAIN-SEARCH are not DNS settings and pass silently. None, with `error`,
// when the event or the device is missing or malformed.
using Lookup = std::function<const char *(const char *name)>;
std::optional<DnsOptions> optionsFromEnvironment(const Lookup &variable, std::vector<std::string> &ignored,
                                                 std::string &error);

// The record: {"event", "device", "dns", "domains", "search_domains"}.
std::string toRecord(const DnsOptions &options);
// The record read back; none, with `error`, when any part of it is not as
// toRecord writes it.
std::optional<DnsOptions> fromRecord(std::string_view text, std::string &error);

} // namespace dnshook
