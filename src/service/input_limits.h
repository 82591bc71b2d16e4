#pragma once
// The largest inputs the service takes. A call carrying more is refused as
// soon as it arrives, before polkit is asked and before anything is read,
// while its message can still be freed at once: there the text's length in
// characters is checked, which costs nothing (a character takes at least
// one byte in UTF-8). Once the caller is admitted, its bytes are counted.
#include <QString>

namespace duvuzero::inputlimits {

// A sing-box configuration, an OpenVPN profile.
constexpr qsizetype configurationBytes = 1 << 20;
// A user name or password: openvpn takes credentials of up to this many bytes.
constexpr qsizetype credentialBytes = 4096;

// Why `what` (e.g. "the sing-box configuration") of `size` characters or
// bytes is refused as over `limit` bytes, naming the limit; empty when it
// is not over.
QString tooLong(qsizetype size, qsizetype limit, const QString &what);

} // namespace duvuzero::inputlimits
