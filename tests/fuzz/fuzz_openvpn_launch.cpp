// A caller's OpenVPN profile, user name and password as the tunnel service
// takes them (the checks StartOpenVpn makes: planOpenVpn, then the remotes
// the kill switch lets through). Input: user name, NUL, password, NUL,
// profile. An accepted launch runs openvpn on the checked copy with the
// service's device, its DNS hook as the only script and its management
// socket; no credential reaches the command line, and they are kept only
// when the profile asks for them. A refusal reaches no one and repeats no
// credential. The kill switch's endpoints are real ports over tcp or udp.
#include "fuzz_check.h"
#include "profile_check.h"
#include "service/kill_switch_rules.h"
#include "service/openvpn_launch.h"

#include <QStringList>

#include <string>
#include <string_view>

using namespace duvuzero;

namespace {

const QString hook = QStringLiteral("/usr/libexec/duvuzero/duvuzero-dns-hook");

// A credential that could only be in a refusal by being repeated there:
// long enough, with a digit (no refusal has one), and not a word of the
// profile, which a refusal may name.
bool telling(const QString &credential, const QString &profile)
{
    return credential.size() >= 6
        && std::any_of(credential.begin(), credential.end(), [](QChar c) { return c.isDigit(); })
        && !profile.contains(credential);
}

void checkAccepted(const OpenVpnLaunch &launch, const QString &profile, const QString &username,
                   const QString &password)
{
    const QStringList &arguments = launch.arguments;
    const auto after = [&](const QString &option) { return arguments.value(arguments.indexOf(option) + 1); };
    FUZZ_CHECK(after(QStringLiteral("--config")) == QStringLiteral("profile.ovpn"),
               "openvpn reads the checked copy");
    FUZZ_CHECK(after(QStringLiteral("--dev")) == openVpnDevice, "the device is the service's");
    FUZZ_CHECK(after(QStringLiteral("--script-security")) == QStringLiteral("2"), "scripts for the hook alone");
    FUZZ_CHECK(after(QStringLiteral("--up")) == hook + QStringLiteral(" dns.json")
                   && after(QStringLiteral("--down")) == hook + QStringLiteral(" dns.json"),
               "the only script is the service's DNS hook");
    // Both relative to openvpn's working folder, the tunnel's.
    FUZZ_CHECK(after(QStringLiteral("--management")) == QStringLiteral("management.sock"),
               "the management socket is in the tunnel's folder");
    FUZZ_CHECK(arguments.count(QStringLiteral("--up")) == 1 && arguments.count(QStringLiteral("--config")) == 1,
               "one script, one configuration");
    const qimovpn::ProfileCheck check = qimovpn::checkProfile(profile.toUtf8().toStdString());
    FUZZ_CHECK(check.accepted && launch.checkedProfile == QByteArray::fromStdString(check.checkedProfile),
               "the file written is the helper's checked copy");
    // The command line does not depend on the credentials: none is on it.
    const OpenVpnLaunch other = planOpenVpn(profile, QStringLiteral("someone"), QStringLiteral("else"), hook);
    FUZZ_CHECK(other.invalid.isEmpty() && other.arguments == arguments, "no credential on the command line");
    if (check.needsCredentials) {
        FUZZ_CHECK(launch.username == username && launch.password == password && !username.isEmpty(),
                   "credentials the profile asks for are kept as given");
        for (const QString &credential : {launch.username, launch.password}) {
            FUZZ_CHECK(credential.toUtf8().size() <= 4096, "credentials fit openvpn");
            FUZZ_CHECK(std::none_of(credential.begin(), credential.end(),
                                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }),
                       "no credential can end a management command");
        }
    } else {
        FUZZ_CHECK(launch.username.isEmpty() && launch.password.isEmpty(), "credentials not asked for are dropped");
    }
    for (const ServerEndpoint &endpoint : openVpnEndpoints(launch.checkedProfile)) {
        FUZZ_CHECK(endpoint.port != 0 && !endpoint.host.isEmpty(), "an endpoint is a host and a port");
        FUZZ_CHECK(endpoint.protocols == QStringList{QStringLiteral("tcp")}
                       || endpoint.protocols == QStringList{QStringLiteral("udp")},
                   "an endpoint speaks tcp or udp");
    }
    FUZZ_CHECK(pinOpenVpnRemotes(launch.checkedProfile, {}) == launch.checkedProfile,
               "nothing to pin, nothing changes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input = fuzz::bytes(data, size);
    const size_t first = std::min(input.find('\0'), input.size());
    const size_t second = first < input.size() ? std::min(input.find('\0', first + 1), input.size()) : input.size();
    const auto text
        = [](std::string_view part) { return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())); };
    const QString username = text(input.substr(0, first));
    const QString password = first < input.size() ? text(input.substr(first + 1, second - first - 1)) : QString();
    const QString profile = second < input.size() ? text(input.substr(second + 1)) : QString();

    const OpenVpnLaunch launch = planOpenVpn(profile, username, password, hook);
    if (launch.invalid.isEmpty()) {
        checkAccepted(launch, profile, username, password);
        return 0;
    }
    FUZZ_CHECK(launch.arguments.isEmpty() && launch.checkedProfile.isEmpty() && launch.username.isEmpty()
                   && launch.password.isEmpty(),
               "a refused profile reaches no one");
    FUZZ_CHECK(launch.invalid.size() < 300 && !launch.invalid.contains(QLatin1Char('\n')), "a refusal is one line");
    for (const QString &credential : {username, password}) {
        if (telling(credential, profile))
            FUZZ_CHECK(!launch.invalid.contains(credential), "a refusal repeats no credential");
    }
    return 0;
}
