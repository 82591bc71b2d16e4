// Date-time texts of panel records, read in a zone with summer time. A text
// either is refused or reads as a value whose written form reads back as the
// same value and writes the same text again.
#include "fuzz_check.h"
#include "panel/iso_date_time.h"

#include <cstdlib>
#include <ctime>

using namespace duvuzero;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 256)
        return 0; // longer texts only repeat a fraction's digits
    const std::optional<IsoDateTime> value = IsoDateTime::parse(fuzz::text(data, size));
    if (!value)
        return 0;
    const QString written = value->toIso8601();
    FUZZ_CHECK(written.size() == (value->isUtc ? 24 : 23) || written.size() == (value->isUtc ? 27 : 26),
               "the written form has four-digit years and three or six fraction digits");
    const std::optional<IsoDateTime> reread = IsoDateTime::parse(written);
    FUZZ_CHECK(reread.has_value(), "the written form reads back");
    FUZZ_CHECK(*reread == *value, "the written form reads back as the same value");
    FUZZ_CHECK(reread->toIso8601() == written, "the value read back writes the same text");
    return 0;
}
