#pragma once

#include "panel_request.h"

#include <QList>
#include <QString>

namespace duvuzero::devpanel {

inline const QString vlessVmessFamily = QStringLiteral("vless_vmess");
inline const QString wgOpenvpnFamily = QStringLiteral("wg_openvpn");

// A residential HTTP proxy with its usable credentials.
struct ResidentialProxy {
    qint64 id = 0;
    QString name;
    QString ip;
    int port = 0;
    QString username;
    QString password;
};

struct DemoCatalogue {
    Json vlessVmess = Json::array();  // array of server objects
    Json wgOpenvpn = Json::array();
    QList<ResidentialProxy> residential;
};

// Fourteen countries (one of them hidden from Windows) with their cities,
// two endpoints per city and residential proxies on some VLESS/VMess cities.
// Node addresses come from the documentation ranges and reach nothing; a
// country's picture is the panel's own flag (a path, see catalogue_pictures.h).
DemoCatalogue buildDemoCatalogue();

}  // namespace duvuzero::devpanel
