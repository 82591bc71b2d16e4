#include "tunnel/network_singbox.h"

#include "core/json.h"

namespace duvuzero {

QString NetworkSingbox::_formatJson(const QString &text)
{
    const Json parsed = parseOutsideJson(text);
    if (parsed.is_discarded())
        return text;
    return toQString(parsed.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace duvuzero
