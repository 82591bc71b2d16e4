// The kill switch's files in the service's runtime folder.
#include "service/kill_switch_state.h"

#include <QFile>
#include <QSaveFile>

namespace duvuzero {

namespace {

// The setting's one line: "on" or "off", then "local" or "no-local".
QByteArray lineOf(const KillSwitchSetting &setting)
{
    return QByteArray(setting.enabled ? "on" : "off") + (setting.allowLocalNetwork ? " local\n" : " no-local\n");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

KillSwitchSetting KillSwitchState::setting() const
{
    QFile file(settingPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    if (words.size() != 2 || !QList<QByteArray>{"on", "off"}.contains(words[0])
        || !QList<QByteArray>{"local", "no-local"}.contains(words[1]))
        return {};
    return KillSwitchSetting{words[0] == "on", words[1] == "local"};
}

bool KillSwitchState::store(const KillSwitchSetting &setting) const
{
    return writeFile(settingPath(), lineOf(setting));
}

std::optional<QString> KillSwitchState::tunnelMeantUp() const
{
    QFile file(markerPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool KillSwitchState::markTunnelMeantUp(const QString &protocol) const
{
    return writeFile(markerPath(), protocol.toUtf8() + '\n');
}

void KillSwitchState::clearTunnelMeantUp() const
{
    QFile::remove(markerPath());
}

} // namespace duvuzero
