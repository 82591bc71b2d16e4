// The kill switch's files in the service's runtime folder.
#include "service/kill_switch_state.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace duvuzero {

namespace {

constexpr char settingName[] = "kill-switch";
constexpr char markerName[] = "tunnel-meant-up";
// Either file holds one short line.
constexpr qsizetype maxFileBytes = 256;

// The setting's one line: "on" or "off", then "local" or "no-local".
QByteArray lineOf(const KillSwitchSetting &setting)
{
    return QByteArray(setting.enabled ? "on" : "off") + (setting.allowLocalNetwork ? " local\n" : " no-local\n");
}

} // namespace

int KillSwitchState::folder() const
{
    if (!m_folder.valid())
        m_folder.reset(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return m_folder.get();
}

KillSwitchSetting KillSwitchState::setting() const
{
    const std::optional<QByteArray> content = readRegularFile(folder(), settingName, maxFileBytes);
    if (!content)
        return {};
    const QList<QByteArray> words = content->simplified().split(' ');
    if (words.size() != 2 || !QList<QByteArray>{"on", "off"}.contains(words[0])
        || !QList<QByteArray>{"local", "no-local"}.contains(words[1]))
        return {};
    return KillSwitchSetting{words[0] == "on", words[1] == "local"};
}

bool KillSwitchState::store(const KillSwitchSetting &setting) const
{
    return folder() >= 0 && replaceFile(folder(), settingName, lineOf(setting));
}

std::optional<QString> KillSwitchState::tunnelMeantUp() const
{
    const std::optional<QByteArray> content = readRegularFile(folder(), markerName, maxFileBytes);
    if (!content)
        return std::nullopt;
    return QString::fromUtf8(*content).trimmed();
}

bool KillSwitchState::markTunnelMeantUp(const QString &protocol) const
{
    return folder() >= 0 && replaceFile(folder(), markerName, protocol.toUtf8() + '\n');
}

void KillSwitchState::clearTunnelMeantUp() const
{
    // unlinkat removes a link itself, never what it names.
    if (folder() >= 0)
        ::unlinkat(folder(), markerName, 0);
}

} // namespace duvuzero
