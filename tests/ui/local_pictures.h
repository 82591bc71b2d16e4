#pragma once
// The demo catalogue's pictures point at a host outside this machine: point
// them at the local panel instead, where they are not found (the card then
// shows its globe), so no test traffic leaves the machine.
#include "dev_panel.h"
#include "demo_catalogue.h"

namespace duvuzero::testing {

inline void keepPicturesLocal(devpanel::DevPanel &panel)
{
    for (const QString &family : {devpanel::vlessVmessFamily, devpanel::wgOpenvpnFamily}) {
        const devpanel::Json *servers = panel.state().servers(family);
        if (!servers)
            continue;
        devpanel::Json local = *servers;
        for (devpanel::Json &server : local)
            server["image"] = (panel.baseUrl() + QStringLiteral("flags/none.png")).toStdString();
        panel.state().setServers(family, local);
    }
}

} // namespace duvuzero::testing
