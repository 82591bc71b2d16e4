/*
 * Converts notifications between JSON and records, with the same keys in both directions. The
 * response reads its list through RecordReader, which calls NotificationItem::fromJson on each
 * entry and adds the entry's position to the path of an error.
 */
#include "panel/notifications_model.h"

#include "panel/date_time_fields.h"

namespace duvuzero {

NotificationItem NotificationItem::fromJson(const Json &object)
{
    const RecordReader reader(object);
    NotificationItem item;
    item.id = requiredInteger(reader, "id");
    // Title and message may be absent or null and then read as empty text; a wrong type still
    // throws.
    item.title = reader.text("title");
    item.message = reader.text("message");
    item.createdAt = requiredDateTime(reader, "created_at");
    return item;
}

Json NotificationItem::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["title"] = textJson(title);
    object["message"] = textJson(message);
    object["created_at"] = dateTimeJson(createdAt);
    return object;
}

NotificationResponseModel NotificationResponseModel::fromJson(const Json &object)
{
    const RecordReader reader(object);
    NotificationResponseModel response;
    response.status = reader.flag("status");
    // An absent or null key makes list give an empty optional, so this check must stay ahead of
    // the dereference below. An empty array passes and gives no notifications.
    if (!reader.find("notifications"))
        throw RecordError("notifications", "required value is missing");
    response.notifications = *reader.list<NotificationItem>("notifications");
    return response;
}

Json NotificationResponseModel::toJson() const
{
    Json items = Json::array();
    for (const NotificationItem &item : notifications)
        items.push_back(item.toJson());
    Json object = Json::object();
    object["status"] = status;
    object["notifications"] = std::move(items);
    return object;
}

} // namespace duvuzero
