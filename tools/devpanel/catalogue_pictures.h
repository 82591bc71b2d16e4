#pragma once
// The pictures of the panel's catalogue. The catalogue keeps a location's
// picture as a path of the panel ("flags/w80/de.png"), as a panel keeps its
// uploads; the servers answer turns it into a full address under the
// panel's base URL, where the panel serves the flag itself.
#include "panel_request.h"

#include <QString>

namespace duvuzero::devpanel {

// "flags/w80/{code}.png", the code lower-cased.
QString flagPicturePath(const QString &code);

// The server object with an "image" that is a path of the panel resolved
// against `baseUrl` ("http://127.0.0.1:{port}/api/"); a full address, or
// anything that is not a text, is left as it is.
Json withPictureAddress(Json server, const QString &baseUrl);

} // namespace duvuzero::devpanel
