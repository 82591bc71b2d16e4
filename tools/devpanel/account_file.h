#pragma once
// The panel's accounts kept in a file across restarts, the way a real panel
// keeps its database: guest and e-mail accounts, their app account tokens,
// the access tokens of open sessions, the VLESS, VMess and WireGuard
// accounts and the nodes' secrets (private keys, VMess path), so that a
// server configured from them (server_config.h) keeps serving the same
// accounts. OpenVPN accounts, the catalogue and feedback are not kept: the
// client registers OpenVPN accounts again.

#include "panel_state.h"

#include <QString>

namespace duvuzero::devpanel {

class AccountFile {
public:
    explicit AccountFile(QString path) : _path(std::move(path)) {}

    const QString &path() const { return _path; }
    // Puts the file's accounts into `state` in place of its own. A missing
    // file leaves `state` as it is and counts as loaded; a file that cannot
    // be read or understood leaves `state` as it is and answers false.
    bool load(PanelState &state, QString *error = nullptr);
    // Writes the accounts (owner-only, replaced whole) when they changed
    // since the last load or save; false when the file could not be written.
    bool saveIfChanged(const PanelState &state, QString *error = nullptr);

private:
    QString _path;
    std::string _lastWritten;
};

}  // namespace duvuzero::devpanel
