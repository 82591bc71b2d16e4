// Account answers from a hostile panel: the user and guest records, the
// notifications answer and the three per-protocol account records, each
// read from the same object. A record that parses writes back JSON that
// parses to the same record.
#include "fuzz_check.h"
#include "panel/guest_user_model.h"
#include "panel/notifications_model.h"
#include "panel/record_fields.h"
#include "panel/user_model.h"
#include "provisioning/vless/vless_user_config.h"
#include "provisioning/vmess/vmess_user_config.h"
#include "provisioning/wireguard/wireguard_client_config.h"

#include <exception>

using namespace duvuzero;

namespace {

// Reads `object` as a Record; when it reads, its written form must read
// back to a record that writes the same JSON.
template <class Record>
void roundTrips(const Json &object)
{
    Json first;
    try {
        first = Record::fromJson(object).toJson();
    } catch (const RecordError &) {
        return;
    }
    const Json reread = fuzz::throughText(first);
    FUZZ_CHECK(!reread.is_discarded(), "a written record parses");
    try {
        FUZZ_CHECK(Record::fromJson(reread).toJson() == first, "a record reads back unchanged");
    } catch (const RecordError &) {
        FUZZ_CHECK(false, "a written record reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Json object = parseOutsideJson(fuzz::bytes(data, size));
    if (object.is_discarded())
        return 0;
    roundTrips<UserModel>(object);
    roundTrips<NotificationResponseModel>(object);
    roundTrips<NotificationItem>(object);
    roundTrips<VlessUserConfig>(object);
    roundTrips<VmessUserConfig>(object);
    roundTrips<WireguardClientConfig>(object);
    try {
        GuestUser::fromJson(object);
    } catch (const RecordError &) {
    }
    return 0;
}
