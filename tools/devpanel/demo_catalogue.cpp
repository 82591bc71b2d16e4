/*
 * Builds the demo catalogue in memory from one fixed table of countries and cities. buildFamily
 * walks the table once per protocol family and nests the result: a server per country, a
 * sub-server per city, and in each city two endpoints, sometimes a fallback and a residential
 * proxy. Ids, addresses, scores and latencies are computed from running counters, so they come out
 * the same on every build, while proxy passwords are random. Proxies with their credentials go
 * into a separate list that the caller passes in, and the JSON carries only their public part.
 */
#include "demo_catalogue.h"

#include "catalogue_pictures.h"
#include "secrets.h"

#include <vector>

namespace duvuzero::devpanel {

namespace {

const char *const seededAt = "2024-03-01T08:00:00.000000Z";

struct CitySeed {
    const char *name;
    bool residential;
};

// `onWindows` comes last and has a default, so a row names it only to hide its country from
// Windows, as the row for Brazil does.
struct CountrySeed {
    const char *code;
    const char *name;
    const char *type;
    std::vector<CitySeed> cities;
    bool onWindows = true;
};

// Built once, on first use, and shared by both families. Row order decides the ids: a country
// inserted in the middle shifts the server, city and endpoint ids of those after it.
const std::vector<CountrySeed> &countries()
{
    static const std::vector<CountrySeed> seeds = {
        {"us", "United States", "free", {{"New York", true}, {"Los Angeles", true}, {"Dallas", false}}},
        {"de", "Germany", "free", {{"Frankfurt", true}, {"Berlin", false}}},
        {"gb", "United Kingdom", "premium", {{"London", true}, {"Manchester", false}}},
        {"nl", "Netherlands", "free", {{"Amsterdam", false}}},
        {"fr", "France", "premium", {{"Paris", true}}},
        {"jp", "Japan", "premium", {{"Tokyo", false}, {"Osaka", false}}},
        {"sg", "Singapore", "premium", {{"Singapore", false}}},
        {"ca", "Canada", "free", {{"Toronto", true}, {"Vancouver", false}}},
        {"au", "Australia", "premium", {{"Sydney", false}}},
        {"tr", "Turkey", "free", {{"Istanbul", false}}},
        {"se", "Sweden", "premium", {{"Stockholm", false}}},
        {"ch", "Switzerland", "premium", {{"Zurich", false}}},
        {"in", "India", "free", {{"Mumbai", false}}},
        {"br", "Brazil", "premium", {{"Sao Paulo", false}}, false},
    };
    return seeds;
}

// Makes a city name fit for a host name: "New York" becomes "new-york". Only spaces are replaced,
// so names in the table should hold no other character that a host name forbids.
QString slug(const char *cityName)
{
    return QString::fromUtf8(cityName).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

struct FamilyShape {
    QString family;
    QString protocolName;
    QString addressPrefix;  // a documentation range
    QString domainSuffix;
    int port;
    qint64 idBase;
    bool residential;
};

// `address` is both the last octet and the source of the health score, which stays within 70 to
// 99: address 5 gives 70 + 35 % 30 = 75.
Json endpoint(const FamilyShape &shape, qint64 id, const QString &name, int address,
              const QString &domain, const char *role, int latency)
{
    return Json{
        {"id", id},
        {"name", str(name)},
        {"ip_address", str(shape.addressPrefix + QString::number(address))},
        {"domain", str(domain)},
        {"port", shape.port},
        {"status", true},
        {"protocol", str(shape.family)},
        {"protocol_name", str(shape.protocolName)},
        {"health_score", 70 + (address * 7) % 30},
        {"role", role},
        {"latency", latency},
        {"created_at", seededAt},
    };
}

Json fallback(const FamilyShape &shape, qint64 id, const QString &cityName, int address,
              const QString &domain)
{
    return Json{
        {"id", id},
        {"name", str(cityName + QStringLiteral(" fallback"))},
        {"ip_address", str(shape.addressPrefix + QString::number(address))},
        {"domain", str(domain)},
        {"port", shape.port},
        {"status", true},
        {"protocol", str(shape.family)},
        {"protocol_name", str(shape.protocolName)},
        {"priority", 1},
        {"health_score", 60},
        {"created_at", seededAt},
    };
}

Json buildFamily(const FamilyShape &shape, QList<ResidentialProxy> &residential)
{
    Json servers = Json::array();
    // City and endpoint ids count separately from the same start. With idBase 100, servers get 101
    // to 114, cities 1001 to 1020 and endpoints 1001 to 1040, so a city and an endpoint can share
    // a number.
    qint64 subId = shape.idBase * 10;
    qint64 vpsId = shape.idBase * 10;
    int address = 1;
    qint64 serverId = shape.idBase;
    for (const CountrySeed &country : countries()) {
        ++serverId;
        const QString code = QString::fromLatin1(country.code);
        Json subServers = Json::array();
        int cityNumber = 0;
        // `cityNumber` restarts for each country, while subId, vpsId and address run on through
        // the whole family.
        for (const CitySeed &city : country.cities) {
            ++subId;
            ++cityNumber;
            const QString cityName = QString::fromUtf8(city.name);
            const QString hostBase = code + QLatin1Char('-') + slug(city.name);
            // Every second city lists its primary endpoint last, as panels do.
            const bool primaryFirst = cityNumber % 2 == 1;
            Json endpoints = Json::array();
            for (int n = 1; n <= 2; ++n) {
                // Exactly one of the two endpoints is primary. In city 1 primaryFirst is true, so
                // n = 1 is primary; in city 2 it is false, so n = 1 compares true with false and n
                // = 2 becomes primary.
                const bool primary = (n == 1) == primaryFirst;
                const QString domain = hostBase + QLatin1Char('-') + QString::number(n) + shape.domainSuffix;
                // The latency stays within 20 to 199: address 5 gives 20 + 185 % 180 = 25.
                endpoints.push_back(endpoint(shape, ++vpsId,
                                             cityName + QStringLiteral(" node ") + QString::number(n),
                                             address, domain, primary ? "primary" : "secondary",
                                             20 + (address * 37) % 180));
                // Raised only after the endpoint is built, because its address, score and latency
                // all come from the same value.
                ++address;
            }
            Json fallbacks = Json::array();
            // Only a country's first city has a fallback, which reuses the city's id. Its last
            // octet is 200 + serverId % 50, so server 101 gets 201; that stays below 250 and clear
            // of the endpoints, which use 1 to 40.
            if (cityNumber == 1) {
                fallbacks.push_back(fallback(shape, subId, cityName, 200 + int(serverId % 50),
                                             hostBase + QStringLiteral("-fb") + shape.domainSuffix));
            }
            // Stays JSON null for a city without a proxy, so the "residential_ip" key is present
            // either way.
            Json residentialJson = nullptr;
            if (shape.residential && city.residential) {
                ResidentialProxy proxy;
                proxy.id = residential.size() + 1;
                proxy.name = cityName + QStringLiteral(" Residential");
                proxy.ip = QStringLiteral("192.0.2.") + QString::number(10 + proxy.id);
                proxy.port = 8080 + int(proxy.id);
                proxy.username = QStringLiteral("dzres-") + QString::number(proxy.id);
                proxy.password = randomPassword(20);
                // This list is the only place that keeps the password generated above; the JSON
                // below holds null for it.
                residential.append(proxy);
                // The list names the proxy; its credentials come from their own request.
                residentialJson = Json{{"id", proxy.id},    {"name", str(proxy.name)},
                                       {"ip", str(proxy.ip)}, {"port", proxy.port},
                                       {"username", nullptr}, {"password", nullptr}};
            }
            subServers.push_back(Json{
                {"id", subId},
                {"server_id", serverId},
                {"name", str(cityName + QStringLiteral(" - ") + code.toUpper() + QLatin1Char(' ')
                             + QString::number(cityNumber))},
                {"status", true},
                {"vps_group", Json{{"id", subId}, {"name", str(hostBase)}, {"servers", endpoints}}},
                {"fallback_servers", fallbacks},
                {"created_at", seededAt},
                {"residential_ip", residentialJson},
            });
        }
        servers.push_back(Json{
            {"id", serverId},
            {"image", str(flagPicturePath(code))},
            {"name", country.name},
            {"platforms",
             Json{{"android", true}, {"ios", true}, {"macos", true}, {"windows", country.onWindows}}},
            {"type", country.type},
            {"status", true},
            {"created_at", seededAt},
            {"sub_servers", subServers},
        });
    }
    return servers;
}

}  // namespace

DemoCatalogue buildDemoCatalogue()
{
    DemoCatalogue catalogue;
    // The values follow the field order of FamilyShape. The id bases 100 and 200 keep the two
    // families' ids apart as long as the table has fewer than 100 countries.
    catalogue.vlessVmess = buildFamily({vlessVmessFamily, QStringLiteral("VLESS + VMess"),
                                        QStringLiteral("198.51.100."), QStringLiteral(".duvuzero.net"),
                                        443, 100, true},
                                       catalogue.residential);
    // Gets the same proxy list but adds nothing to it, as its last field is false.
    catalogue.wgOpenvpn = buildFamily({wgOpenvpnFamily, QStringLiteral("WireGuard + OpenVPN"),
                                       QStringLiteral("203.0.113."), QStringLiteral(".wg.duvuzero.net"),
                                       51820, 200, false},
                                      catalogue.residential);
    return catalogue;
}

}  // namespace duvuzero::devpanel
