// A bare Qt Quick window running the same pulse as the connect button's glow.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/pulse/pulse_window.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
