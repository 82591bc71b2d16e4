// The yardstick of the start-up benchmark: the smallest Qt Quick program that
// shows a 400 x 750 window with one Text, reporting its first frame the way
// the client does.
#include "app/first_frame_report.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    // From resources, like the client's QML, so both use the QML cache alike.
    engine.load(QUrl(QStringLiteral("qrc:/bare/bare_window.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    duvuzero::reportFirstFrameAndQuit(*window);
    window->show();
    return app.exec();
}
