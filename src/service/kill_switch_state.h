#pragma once
// What the service keeps about the kill switch in its runtime folder, so
// that a service started again knows it: the switch ("kill-switch") and
// whether a tunnel was meant to be up ("tunnel-meant-up", holding its
// protocol), written at a start and removed at a stop. Both go through the
// runtime folder's descriptor: a file is read only when it is a regular one
// (never through a link, never a FIFO), and written under a fresh name and
// renamed into place, so a link at its name is replaced, never followed.
#include "service/folder_files.h"

#include <QString>

#include <optional>

namespace duvuzero {

struct KillSwitchSetting {
    bool enabled = false;
    bool allowLocalNetwork = true;
};

class KillSwitchState {
public:
    explicit KillSwitchState(QString runtimeDir) : m_path(std::move(runtimeDir)) {}

    // Off when nothing is stored or the file is not ours.
    KillSwitchSetting setting() const;
    bool store(const KillSwitchSetting &setting) const;

    // The protocol of the tunnel meant to be up; none when none is.
    std::optional<QString> tunnelMeantUp() const;
    bool markTunnelMeantUp(const QString &protocol) const;
    void clearTunnelMeantUp() const;

private:
    // The runtime folder, opened (not through a link) on first use; -1 when
    // it cannot be.
    int folder() const;

    QString m_path;
    mutable UniqueFd m_folder;
};

} // namespace duvuzero
