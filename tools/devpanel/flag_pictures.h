#pragma once
// Flag pictures of the development panel and store, rendered from the SVG
// flags of the npm package flag-icons (MIT; its LICENSE lies beside the
// SVGs). scripts/setup fetches the pinned tarball and the build unpacks the
// flags into its own folder (see flag_icons.cmake).
#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QString>

namespace duvuzero::devpanel {

// The folder of the build's SVG flags ("{code}.svg", 4:3).
QString defaultFlagFolder();

class FlagPictures {
public:
    explicit FlagPictures(QString folder = defaultFlagFolder());

    // The pictures of this process, rendered once each; shared by the panel and the store.
    static FlagPictures &shared();

    QString folder() const { return _folder; }
    // True when the folder holds the flag of this lower-case two-letter code.
    bool hasFlag(const QString &code) const;
    int flagCount() const;

    // A PNG of the flag `width` pixels wide in the flag's own shape; empty
    // when there is no such flag or the width is outside 1..2000.
    QByteArray flagPng(const QString &code, int width);
    // A PNG of `size` that the flag covers, scaled alike in both directions,
    // centred, its edges cut (a banner); empty as flagPng.
    QByteArray bannerPng(const QString &code, QSize size);

private:
    QString svgPath(const QString &code) const;
    QByteArray render(const QString &code, QSize size, bool cover);

    QString _folder;
    QHash<QString, QByteArray> _rendered;  // by code and size
};

} // namespace duvuzero::devpanel
