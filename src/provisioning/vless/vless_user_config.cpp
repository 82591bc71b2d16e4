#include "provisioning/vless/vless_user_config.h"

#include "provisioning/account_fields.h"

namespace duvuzero {

VlessUserConfig VlessUserConfig::fromJson(const Json &object)
{
    const RecordReader reader(object);
    VlessUserConfig config;
    config.username = accountUsername(reader);
    config.port = accountPortText(reader);
    config.publicKey = reader.text("public_key");
    config.serverIp = reader.text("server_ip");
    config.shortId = reader.text("short_id");
    config.sni = reader.text("sni");
    config.uuid = reader.text("uuid");
    config.vlessUrl = reader.text("vless_url");
    config.message = reader.optionalText("message");
    config.success = optionalFlag(reader, "success");
    return config;
}

Json VlessUserConfig::toJson() const
{
    Json object = Json::object();
    object["username"] = textJson(username);
    object["port"] = textJson(port);
    object["public_key"] = textJson(publicKey);
    object["server_ip"] = textJson(serverIp);
    object["short_id"] = textJson(shortId);
    object["sni"] = textJson(sni);
    object["uuid"] = textJson(uuid);
    object["vless_url"] = textJson(vlessUrl);
    writeMessageAndSuccess(object, message, success);
    return object;
}

} // namespace duvuzero
