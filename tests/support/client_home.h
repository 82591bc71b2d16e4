#pragma once
// The environment of a client program run as if by a user whose home is a
// test's folder: its own runtime, config, data and documents folders, its
// log file and panel, drawn offscreen. A data folder already named (the
// sing-box stand-in's, where the client unpacks it) is kept.
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace duvuzero::testing {

inline QProcessEnvironment clientHomeEnvironment(const QTemporaryDir &home, const QString &panelUrl)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    // One client runs per user and runtime folder: each home has its own.
    environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    environment.insert("DUVUZERO_CONFIG_DIR", home.filePath("config"));
    if (!environment.contains("DUVUZERO_DATA_DIR"))
        environment.insert("DUVUZERO_DATA_DIR", home.filePath("data"));
    environment.insert("DUVUZERO_DOCUMENTS_DIR", home.filePath("documents"));
    environment.insert("DUVUZERO_LOG_FILE", home.filePath("client.log"));
    environment.insert("DUVUZERO_PANEL_API_URL", panelUrl);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    return environment;
}

} // namespace duvuzero::testing
