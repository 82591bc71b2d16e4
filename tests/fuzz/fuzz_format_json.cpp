// The re-indenting of a sing-box configuration before it is written. JSON
// comes out as two-space indented JSON of the same document, and formatting
// it again changes nothing; anything else comes back unchanged.
#include "fuzz_check.h"
#include "tunnel/network_singbox.h"

using namespace duvuzero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = fuzz::text(data, size);
    const QString formatted = NetworkSingbox::_formatJson(text);
    const Json document = parseOutsideJson(text);
    if (document.is_discarded()) {
        FUZZ_CHECK(formatted == text, "text that is not JSON is left alone");
        return 0;
    }
    const Json reread = parseOutsideJson(formatted);
    FUZZ_CHECK(!reread.is_discarded(), "the formatted configuration parses");
    // Compared as written: a number beyond double range is written as null.
    FUZZ_CHECK(reread.dump() == document.dump(), "the formatted configuration is the same document");
    FUZZ_CHECK(NetworkSingbox::_formatJson(formatted) == formatted, "formatting twice changes nothing");
    return 0;
}
