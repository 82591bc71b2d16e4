// duvuzero-dns-hook RECORD [openvpn's own arguments...]: the --up and --down
// script the tunnel service gives openvpn. It runs as the tunnel user, so it
// changes nothing on the system itself: it reads openvpn's environment and
// writes the DNS settings it finds (dns_options.h) as a record at RECORD
// (relative to openvpn's working folder, the tunnel's private folder), for
// the service to apply or undo.
// Exits 1 when no record could be written: openvpn then stops rather than
// carry traffic with the system's resolvers unknown to the service.
#include "dns_options.h"
#include "record_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc < 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "duvuzero-dns-hook: needs the record's path as its first argument\n");
        return 1;
    }
    std::vector<std::string> ignored;
    std::string error;
    const auto options = dnshook::optionsFromEnvironment([](const char *name) { return std::getenv(name); },
                                                         ignored, error);
    if (!options) {
        std::fprintf(stderr, "duvuzero-dns-hook: %s\n", error.c_str());
        return 1;
    }
    // Only the kind is named: a value that did not parse may hold anything.
    for (const std::string &kind : ignored)
        std::fprintf(stderr, "duvuzero-dns-hook: left out a dhcp-option %s whose value does not parse\n", kind.c_str());
    if (!dnshook::replaceFile(argv[1], dnshook::toRecord(*options), error)) {
        std::fprintf(stderr, "duvuzero-dns-hook: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
