// A servers answer from a hostile panel: the bounded parse, then the whole
// catalogue tree (Server, Platforms, SubServer, VpsGroup, VpsServer,
// FallbackServer, ResidentialIp). A catalogue that parses writes back JSON
// that parses to the same catalogue.
#include "fuzz_check.h"
#include "panel/record_fields.h"
#include "panel/server_list.h"

using namespace duvuzero;

namespace {

Json written(const std::vector<Server> &servers)
{
    Json list = Json::array();
    for (const Server &server : servers)
        list.push_back(server.toJson());
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Json body = parseOutsideJson(fuzz::bytes(data, size));
    if (body.is_discarded())
        return 0;
    std::vector<Server> servers;
    try {
        servers = parseServerList(body);
    } catch (const RecordError &) {
        return 0;
    }
    const Json first = written(servers);
    const Json answer = {{"status", true}, {"servers", first}};
    const Json reread = fuzz::throughText(answer);
    FUZZ_CHECK(!reread.is_discarded(), "a written catalogue parses");
    std::vector<Server> again;
    try {
        again = parseServerList(reread);
    } catch (const RecordError &) {
        FUZZ_CHECK(false, "a written catalogue reads back");
    }
    FUZZ_CHECK(again.size() == servers.size(), "every location survives");
    FUZZ_CHECK(written(again) == first, "the catalogue reads back unchanged");
    return 0;
}
