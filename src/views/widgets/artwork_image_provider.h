#pragma once
// Our SVG artwork drawn at the size an Image asks for, optionally as a
// one-colour silhouette ("image://artwork/wordmark.svg?tint=white") or as a
// soft halo around its outline ("image://artwork/logo.svg?glow=#8E08FC").
#include <QQuickImageProvider>

namespace duvuzero {

class ArtworkImageProvider : public QQuickImageProvider {
public:
    // Artwork files are read from `folder` (a resource folder by default).
    explicit ArtworkImageProvider(QString folder = QStringLiteral(":/assets"));

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QString m_folder;
};

} // namespace duvuzero
