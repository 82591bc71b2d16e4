#pragma once
// The one test of an address the client may load a picture from or open in
// the browser: an absolute http or https URL that names a host.
#include <QUrl>

namespace duvuzero {

// True for a valid URL whose scheme is http or https (in any case) and whose
// host is not empty; false for every other scheme, a relative address, or
// "https:///path".
bool isWebAddress(const QUrl &url);

} // namespace duvuzero
