/*
 * Converts the signed-in account between the panel's JSON and UserModel, using the same keys both
 * ways.
 */
#include "panel/user_model.h"

#include "panel/date_time_fields.h"

namespace duvuzero {

UserModel UserModel::fromJson(const Json &object)
{
    const RecordReader reader(object);
    UserModel user;
    user.id = reader.integer("id");
    user.appAccountToken = reader.text("app_account_token");
    user.name = reader.text("name");
    user.slug = reader.text("slug");
    user.email = reader.text("email");
    user.emailVerifiedAt = lenientDateTime(reader, "email_verified_at");
    user.createdAt = requiredDateTime(reader, "created_at");
    // A reseller id sent as the text "7" is not an integer, so it is read as empty and written
    // back as null.
    user.resellerId = integerOrEmpty(reader, "reseller_id");
    return user;
}

Json UserModel::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["app_account_token"] = textJson(appAccountToken);
    object["name"] = textJson(name);
    object["slug"] = textJson(slug);
    object["email"] = textJson(email);
    // Text that could not be read as a date was dropped in fromJson, so it cannot be written back
    // here.
    object["email_verified_at"] = optionalDateTimeJson(emailVerifiedAt);
    object["created_at"] = dateTimeJson(createdAt);
    object["reseller_id"] = resellerId ? Json(*resellerId) : Json(nullptr);
    return object;
}

} // namespace duvuzero
