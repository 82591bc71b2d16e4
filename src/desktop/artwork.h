#pragma once
// Our SVG artwork (qrc:/assets) drawn into icons: the tray's per-state icons
// and the window's icon. Drawn here at the usual sizes, so no icon-engine
// plugin is loaded for them.
#include <QIcon>
#include <QImage>
#include <QString>

namespace duvuzero {

// `name` without ".svg"; a null image when there is no such artwork.
QImage drawArtwork(const QString &name, int size);
// The artwork at 16 to 128 pixels.
QIcon artworkIcon(const QString &name);
// The window's icon: the emblem.
QIcon applicationIcon();

} // namespace duvuzero
