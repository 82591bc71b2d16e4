#pragma once
// What the service keeps about the kill switch in its runtime folder, so
// that a service started again knows it: the switch ("kill-switch") and
// whether a tunnel was meant to be up ("tunnel-meant-up", holding its
// protocol), written at a start and removed at a stop.
#include <QString>

#include <optional>

namespace duvuzero {

struct KillSwitchSetting {
    bool enabled = false;
    bool allowLocalNetwork = true;
};

class KillSwitchState {
public:
    explicit KillSwitchState(QString runtimeDir) : m_folder(std::move(runtimeDir)) {}

    // Off when nothing is stored or the file is not ours.
    KillSwitchSetting setting() const;
    bool store(const KillSwitchSetting &setting) const;

    // The protocol of the tunnel meant to be up; none when none is.
    std::optional<QString> tunnelMeantUp() const;
    bool markTunnelMeantUp(const QString &protocol) const;
    void clearTunnelMeantUp() const;

private:
    QString settingPath() const { return m_folder + QStringLiteral("/kill-switch"); }
    QString markerPath() const { return m_folder + QStringLiteral("/tunnel-meant-up"); }

    QString m_folder;
};

} // namespace duvuzero
