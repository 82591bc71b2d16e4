// What a program answers to `version`, as the client and the service read
// it before they run it as sing-box. An answer is either refused, with a
// reason and no release, or names a release of 1.11 or later whose written
// form reads back as the same release; its tags are single words.
#include "core/singbox_version.h"
#include "fuzz_check.h"

using namespace duvuzero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString output = fuzz::text(data, size);
    const SingBoxVersion version = parseSingBoxVersion(output);
    if (!version.ok()) {
        FUZZ_CHECK(!version.refusal.isEmpty(), "a refused answer says why");
        FUZZ_CHECK(version.versionText().isEmpty() || !version.refusal.isEmpty(), "no release without a reason");
        return 0;
    }
    const SingBoxRelease &release = *version.release;
    FUZZ_CHECK(release.atLeast(1, oldestSingBoxMinor), "an accepted release is one the client writes for");
    const std::optional<SingBoxRelease> reread = SingBoxRelease::parse(release.toString());
    FUZZ_CHECK(reread.has_value() && *reread == release && reread->suffix == release.suffix,
               "the release's written form reads back as the same release");
    for (const QString &tag : version.tags)
        FUZZ_CHECK(!tag.isEmpty() && !tag.contains(QLatin1Char(',')) && tag.trimmed() == tag, "a tag is one word");
    // The variables asked for depend on the release alone.
    FUZZ_CHECK(singBoxVariablesFor(release) == singBoxVariablesFor(*reread), "variables follow the release");
    return 0;
}
