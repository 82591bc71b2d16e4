#include "provisioning/wireguard/wireguard_client_config.h"

#include "panel/record_fields.h"

namespace duvuzero {

WireguardClientConfig WireguardClientConfig::fromJson(const Json &object)
{
    const RecordReader reader(object);
    WireguardClientConfig client;
    client.config = reader.text("config");
    client.ip = reader.text("ip");
    client.name = reader.text("name");
    client.qrCode = reader.text("qr_code");
    return client;
}

Json WireguardClientConfig::toJson() const
{
    Json object = Json::object();
    object["config"] = textJson(config);
    object["ip"] = textJson(ip);
    object["name"] = textJson(name);
    object["qr_code"] = textJson(qrCode);
    return object;
}

} // namespace duvuzero
