#include "panel/guest_user_model.h"

#include "panel/record_fields.h"

namespace duvuzero {

GuestUser GuestUser::fromJson(const Json &object)
{
    const RecordReader reader(object);
    GuestUser guest;
    if (reader.find("id"))
        guest.id = reader.integer("id");
    guest.name = reader.optionalText("name");
    guest.email = reader.optionalText("email");
    // Members the client does not keep, but whose type it still insists on.
    reader.optionalText("app_account_token");
    reader.flag("is_guest");
    reader.flag("is_temporary");
    return guest;
}

} // namespace duvuzero
