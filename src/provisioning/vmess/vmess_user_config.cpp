#include "provisioning/vmess/vmess_user_config.h"

#include "provisioning/account_fields.h"

namespace duvuzero {

VmessUserConfig VmessUserConfig::fromJson(const Json &object)
{
    const RecordReader reader(object);
    VmessUserConfig config;
    config.username = accountUsername(reader);
    config.port = accountPortText(reader);
    config.path = reader.text("path");
    config.serverIp = reader.text("server_ip");
    config.uuid = reader.text("uuid");
    config.vmessUrl = reader.text("vmess_url");
    config.message = reader.optionalText("message");
    config.success = optionalFlag(reader, "success");
    return config;
}

Json VmessUserConfig::toJson() const
{
    Json object = Json::object();
    object["username"] = textJson(username);
    object["port"] = textJson(port);
    object["path"] = textJson(path);
    object["server_ip"] = textJson(serverIp);
    object["uuid"] = textJson(uuid);
    object["vmess_url"] = textJson(vmessUrl);
    writeMessageAndSuccess(object, message, success);
    return object;
}

} // namespace duvuzero
