// Answer bodies as the log shows them, and the panel error text. The logged
// body never holds a value that was under a credential key or a text with
// key material: it reads back as the answer with exactly those values
// replaced by "<redacted>", or, when the answer is not readable JSON, it is
// plain text without key material logged as it came, or only the size of an
// unreadable JSON body or of a text with key material.
#include "fuzz_check.h"
#include "panel/api_services.h"
#include "panel/log_redaction.h"

using namespace duvuzero;

namespace {

bool isKeyText(const Json &value)
{
    return value.is_string() && holdsKeyMaterial(toQString(value.get<std::string>()));
}

// Whether `logged` is `original` with every non-null credential member and
// every text with key material replaced by "<redacted>" and nothing else changed.
bool redactedFrom(const Json &original, const Json &logged)
{
    if (isKeyText(original))
        return logged == "<redacted>";
    if (original.is_object()) {
        if (!logged.is_object() || logged.size() != original.size())
            return false;
        auto at = logged.begin();
        for (auto member = original.begin(); member != original.end(); ++member, ++at) {
            if (at.key() != member.key())
                return false;
            const bool hidden = isCredentialMember(member.key()) && !member->is_null();
            if (hidden ? *at != "<redacted>" : !redactedFrom(*member, *at))
                return false;
        }
        return true;
    }
    if (original.is_array()) {
        if (!logged.is_array() || logged.size() != original.size())
            return false;
        for (std::size_t index = 0; index < original.size(); ++index) {
            if (!redactedFrom(original[index], logged[index]))
                return false;
        }
        return true;
    }
    // Compared as written: a number beyond double range is written as null.
    return original.dump() == logged.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = fuzz::text(data, size);
    const QString logged = bodyForLog(body);
    const Json answer = parseOutsideJson(body);
    if (answer.is_discarded()) {
        FUZZ_CHECK(logged == body || logged.startsWith(QLatin1String("<unreadable JSON, "))
                       || logged.startsWith(QLatin1String("<text with key material, ")),
                   "an unreadable body is logged as it came or by its size");
        FUZZ_CHECK(logged != body || !holdsKeyMaterial(body), "a text with key material is never logged");
        if (logged == body) {
            const QString start = body.trimmed();
            FUZZ_CHECK(!start.startsWith(u'{') && !start.startsWith(u'['),
                       "a body that opens like JSON but does not parse is never logged");
        }
        return 0;
    }
    const Json reread = parseOutsideJson(logged);
    FUZZ_CHECK(!reread.is_discarded(), "a logged JSON body parses");
    FUZZ_CHECK(redactedFrom(answer, reread), "the logged body is the answer without its credentials");

    const QString errorText = ApiServices::panelErrorText(answer);
    FUZZ_CHECK(!errorText.contains(u'[') && !errorText.contains(u']'), "the panel error text has no brackets");
    if (answer.is_string()) {
        QString expected = toQString(answer.get<std::string>());
        expected.remove(u'[').remove(u']');
        FUZZ_CHECK(errorText == expected, "a text is its own error text, without brackets");
    }
    return 0;
}
