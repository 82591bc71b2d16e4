#pragma once
// Qt SVG 6.4 draws no markers, and some flags draw their stars as markers
// on the corners of a path (the United States' fifty). This writes such a
// marker out as copies of its content at the path's corners, in plain SVG.
#include <QByteArray>

namespace duvuzero::devpanel {

// The SVG text with every path that names a marker ("marker-start",
// "marker-mid", "marker-end") followed by the marker's content placed at
// the corners it marks. Handled: markers without refX, refY, viewBox or
// orient, on paths of straight segments (M L H V Z); anything else is left
// as it is.
QByteArray expandMarkers(const QByteArray &svg);

} // namespace duvuzero::devpanel
