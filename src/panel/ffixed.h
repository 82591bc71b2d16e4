#pragma once
// Panel endpoint addresses built from the settings.
#include "panel/api_services.h"

namespace duvuzero {

struct FFixed {
    // <panel API base>residential-ip/{id}/credentials
    static QUrl residentialIpCredentials(qint64 id)
    {
        return ApiServices::panelUrl(QStringLiteral("residential-ip/%1/credentials").arg(id));
    }
};

} // namespace duvuzero
