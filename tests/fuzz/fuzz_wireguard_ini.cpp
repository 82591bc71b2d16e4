// The WireGuard INI text of a hostile panel. A parse either fails with the
// one error that names the key (never the line, which may hold key material)
// or gives values that, written as INI again, parse to the same values.
#include "fuzz_check.h"
#include "provisioning/provisioning_error.h"
#include "provisioning/wireguard/parsed_wireguard_config.h"

using namespace duvuzero;

namespace {

QString asIni(const ParsedWireguardConfig &config)
{
    // The keys keep the "=" the parse put back, as real keys end. Concatenated,
    // not arg(): the values may hold "%1".
    return QStringLiteral("[Interface]\nPrivateKey = ") + config.privateKey
        + QStringLiteral("\nAddress = ") + config.address + QStringLiteral("\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = ")
        + config.publicKey + QStringLiteral("\nAllowedIPs = 0.0.0.0/0\nEndpoint = ") + config.peerAddress
        + u':' + QString::number(config.port) + u'\n';
}

bool same(const ParsedWireguardConfig &a, const ParsedWireguardConfig &b)
{
    return a.privateKey == b.privateKey && a.address == b.address && a.publicKey == b.publicKey
        && a.peerAddress == b.peerAddress && a.port == b.port;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ParsedWireguardConfig parsed;
    try {
        parsed = ParsedWireguardConfig::parse(fuzz::text(data, size));
    } catch (const ProvisioningError &error) {
        const QString message = error.message();
        FUZZ_CHECK(message.startsWith(QLatin1String("WireGuard configuration: the "))
                       && message.endsWith(QLatin1String(" line has no value")) && message.size() <= 60,
                   "a parse error names the key only");
        return 0;
    }
    FUZZ_CHECK(parsed.privateKey.endsWith(u'=') && parsed.publicKey.endsWith(u'='), "keys end in =");
    ParsedWireguardConfig again;
    try {
        again = ParsedWireguardConfig::parse(asIni(parsed));
    } catch (const ProvisioningError &) {
        FUZZ_CHECK(false, "parsed values written as INI parse again");
    }
    FUZZ_CHECK(same(again, parsed), "parsed values written as INI give the same values");
    return 0;
}
