// VpnProvider: the notifications request of start-up.
#include "connection/vpn_provider.h"

#include "core/debug_log.h"
#include "panel/api_services.h"
#include "panel/log_redaction.h"
#include "panel/notifications_model.h"
#include "panel/one_shot.h"

namespace duvuzero {

namespace {

// Start-up waits for this request: a silent panel must not hold the splash
// for long.
constexpr Millis notificationsLimit{10000};

} // namespace

QCoro::Task<> VpnProvider::getNotifications()
{
    try {
        OneShotRequest request{"GET", ApiServices::panelUrl(QStringLiteral("notifications")),
                               {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                                {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}},
                               {}, notificationsLimit};
        const HttpResponse response = co_await m_lifetime.guard(sendOneShot(std::move(request)));
        debugLog(QStringLiteral("Response status: %1").arg(response.status));
        if (response.status != 200) {
            debugLog(QStringLiteral("Failed request: %1").arg(bodyForLog(response.text)));
            co_return;
        }
        const Json data = decodeJsonBody(response);
        debugLog(QStringLiteral("Notifications data: %1").arg(toQString(data.dump())));
        // The client keeps no notification: the list is read and let go.
        const std::vector<NotificationItem> notifications = NotificationResponseModel::fromJson(data).notifications;
        Q_UNUSED(notifications);
        notifyListeners();
    } catch (const std::exception &error) {
        debugLog(QStringLiteral("Error fetching notifications: %1").arg(QString::fromUtf8(error.what())));
    }
}

} // namespace duvuzero
