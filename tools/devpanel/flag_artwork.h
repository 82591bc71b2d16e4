#pragma once
// The development store's own pictures: simple banded flags drawn in code
// from the letters of a country code, as PNG.
#include <QByteArray>
#include <QString>

namespace duvuzero::devpanel {

// A PNG `width` pixels wide in the 3:2 shape of a flag; the same code
// always gives the same picture. Empty for a width outside 1..2000.
QByteArray flagPng(const QString &code, int width);

} // namespace duvuzero::devpanel
