#pragma once
// Finds the QML file of a screen by its type name, so the screen stack can
// name screens ("SplashScreen", "BottomNavBar") without knowing their folders.
#include <QHash>
#include <QObject>
#include <QUrl>

namespace duvuzero {

class ScreenCatalog : public QObject {
    Q_OBJECT

public:
    // Looks for "<Name>.qml" anywhere under `root` (a resource folder).
    explicit ScreenCatalog(QString root = QStringLiteral(":/DuvuzERO"), QObject *parent = nullptr);

    // The URL of the screen's file; empty when no such screen exists.
    Q_INVOKABLE QUrl url(const QString &screen) const;

private:
    QHash<QString, QUrl> m_screens;
};

ScreenCatalog &screenCatalog();

} // namespace duvuzero
