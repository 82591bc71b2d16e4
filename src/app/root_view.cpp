#include "app/root_view.h"

#include "views/esim/esim_flag_provider.h"
#include "views/widgets/artwork_image_provider.h"

#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace duvuzero {

void prepareEngine(QQmlEngine &engine)
{
    // English (United States) is the only locale the client supports.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt 6.4 does not look for modules in the resources by itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider);
    engine.addImageProvider(QStringLiteral("esimflag"), new EsimFlagProvider);
}

QQuickWindow *loadRootView(QQmlApplicationEngine &engine)
{
    prepareEngine(engine);
    engine.load(rootViewUrl);
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

} // namespace duvuzero
