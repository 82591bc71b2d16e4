#pragma once
// The environment a benchmarked client runs in: Qt's software renderer, no
// diagnostic log on stderr, and a private home under `home`, so no stored
// preferences or QML cache of the user's take part.
#include <QProcessEnvironment>
#include <QTemporaryDir>

inline QProcessEnvironment privateHomeEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("DUVUZERO_LOG_QUIET"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DUVUZERO_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DUVUZERO_DATA_DIR"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("DUVUZERO_DOCUMENTS_DIR"), home.filePath(QStringLiteral("documents")));
    return env;
}
