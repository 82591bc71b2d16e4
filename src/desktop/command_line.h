#pragma once
// The client's command line: --version, --help, --hidden and duvuzero: links
// (the desktop hands a clicked link over as an argument). Options of Qt's
// own (-platform NAME, -style NAME, ...) are left to Qt.
#include <QString>
#include <QStringList>

namespace duvuzero {

struct CommandLine {
    bool version = false;
    bool help = false;
    bool hidden = false; // start in the tray, without showing the window
    QStringList links;
    QString error; // set when the line cannot be used
};

CommandLine parseCommandLine(const QStringList &arguments); // arguments[0] is the program
QString commandLineHelp();
QString versionText();

} // namespace duvuzero
