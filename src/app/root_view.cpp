#include "app/root_view.h"

#include "views/widgets/artwork_image_provider.h"

#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace duvuzero {

void prepareEngine(QQmlEngine &engine)
{
    // English (United States) is the only locale the client supports.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    engine.addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider);
}

QQuickWindow *loadRootView(QQmlApplicationEngine &engine)
{
    prepareEngine(engine);
    engine.load(rootViewUrl);
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

} // namespace duvuzero
