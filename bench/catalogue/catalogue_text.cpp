/*
 * Builds a servers response as one JSON tree, locations holding cities holding endpoints, and
 * returns it as text. Nothing is random: names, addresses, times and flags are worked out from
 * serial numbers by remainders, so the same shape gives the same content on every run. City and
 * endpoint serials start at 1 and run on through the whole catalogue, so their ids do not restart
 * with each location. The default shape gives 5,000 locations, 15,000 cities and 30,000 endpoints.
 */
#include "catalogue_text.h"

#include "core/json.h"

#include <array>
#include <string>

namespace duvuzero::bench {

namespace {

constexpr std::array countries{"Germany", "Netherlands", "United States", "Japan", "Brazil",
                               "Türkiye", "France", "Singapore", "Canada", "South Africa"};
// Picked by city serial while countries are picked by location, so the two need not match:
// location 1 is "Netherlands 1" and holds "Amsterdam 1", "New York 2" and "Tokyo 3".
constexpr std::array cities{"Frankfurt", "Amsterdam", "New York", "Tokyo", "São Paulo",
                            "İstanbul", "Paris", "Singapore", "Toronto", "Johannesburg"};
constexpr std::array protocols{"vless", "vmess", "wireguard", "openvpn"};

// The day stays within 1 to 28, so the date exists in every month. Serial 61 gives
// 2024-02-06T13:01:07.000000Z.
std::string timestamp(int serial)
{
    char text[40];
    std::snprintf(text, sizeof text, "2024-%02d-%02dT%02d:%02d:%02d.000000Z", 1 + serial % 12,
                  1 + serial % 28, serial % 24, serial % 60, (serial * 7) % 60);
    return text;
}

// The first three parts count the serial up, carrying at 200 and then at 200 * 256 = 51,200, so
// addresses stay distinct for over 13 million serials. Serial 453 gives 63.2.0.200.
std::string address(int serial)
{
    return std::to_string(10 + serial % 200) + "." + std::to_string((serial / 200) % 256) + "."
        + std::to_string((serial / 51200) % 256) + "." + std::to_string(1 + serial % 254);
}

Json endpoint(int serial, int groupId, bool primary)
{
    const char *protocol = protocols[serial % protocols.size()];
    return Json{
        {"id", serial},
        {"vps_group_id", groupId},
        {"name", "node-" + std::to_string(serial)},
        {"ip_address", address(serial)},
        {"domain", "n" + std::to_string(serial) + ".edge.duvuzero.net"},
        {"port", 443 + serial % 3},
        {"status", true},
        {"protocol", protocol},
        {"protocol_name", std::string(protocol) + " (TLS)"},
        {"health_score", 60 + serial % 40},
        {"role", primary ? "primary" : "secondary"},
        {"latency", 20 + serial % 180},
        {"created_at", timestamp(serial)},
        {"updated_at", timestamp(serial + 1)},
    };
}

// Takes endpointSerial by reference and advances it once per endpoint, so the next city carries on
// from there. The city's own serial serves as the group id, and its first endpoint is the primary
// one.
Json city(int serial, int locationId, const CatalogueShape &shape, int &endpointSerial)
{
    Json endpoints = Json::array();
    for (int index = 0; index < shape.endpointsPerCity; ++index)
        endpoints.push_back(endpoint(endpointSerial++, serial, index == 0));
    Json record{
        {"id", serial},
        {"server_id", locationId},
        {"name", std::string(cities[serial % cities.size()]) + " " + std::to_string(serial)},
        {"status", serial % 17 != 0},
        {"vps_group",
         {{"id", serial}, {"name", "group-" + std::to_string(serial)}, {"servers", endpoints}}},
        {"fallback_servers", Json::array()},
        {"created_at", timestamp(serial)},
        {"updated_at", timestamp(serial + 2)},
        {"residential_ip", nullptr},
    };
    // Other cities keep the key with a null value. The remainder needs a residentialEvery other
    // than 0; with 3, cities 3, 6, 9 and so on get a proxy.
    if (serial % shape.residentialEvery == 0) {
        record["residential_ip"] = Json{
            {"id", serial},
            {"name", "resi-" + std::to_string(serial)},
            {"ip", address(serial + 7)},
            {"port", 8080 + serial % 20},
            {"username", nullptr},
            {"password", nullptr},
        };
    }
    return record;
}

} // namespace

std::string catalogueText(const CatalogueShape &shape)
{
    Json servers = Json::array();
    int citySerial = 1;
    int endpointSerial = 1;
    for (int location = 1; location <= shape.locations; ++location) {
        Json subServers = Json::array();
        // With three cities of two endpoints, location 2 gets cities 4 to 6 and endpoints 7 to 12.
        for (int index = 0; index < shape.citiesPerLocation; ++index)
            subServers.push_back(city(citySerial++, location, shape, endpointSerial));
        servers.push_back(Json{
            {"id", location},
            {"image", "https://cdn.duvuzero.net/flags/" + std::to_string(location % 250) + ".png"},
            {"name", std::string(countries[location % countries.size()]) + " " + std::to_string(location)},
            {"platforms", {{"android", true}, {"ios", true}, {"macos", location % 2 == 0}, {"windows", true}}},
            {"type", location % 5 == 0 ? "premium" : "free"},
            {"status", true},
            {"created_at", timestamp(location)},
            {"updated_at", timestamp(location + 3)},
            {"sub_servers", subServers},
        });
    }
    return Json{{"status", true}, {"message", "Servers fetched"}, {"servers", servers}}.dump();
}

} // namespace duvuzero::bench
