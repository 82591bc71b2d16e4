#include "panel/server_list.h"

#include "panel/record_fields.h"

namespace duvuzero {

std::vector<Server> parseServerList(const Json &body)
{
    if (body.is_null() || body.is_discarded())
        return {};
    const RecordReader reader(body);
    const Json *status = reader.find("status");
    if (!status || !status->is_boolean() || !status->get<bool>())
        return {};
    const Json *servers = reader.find("servers");
    if (!servers)
        return {};
    return readRecordList<Server>(*servers, "servers");
}

} // namespace duvuzero
