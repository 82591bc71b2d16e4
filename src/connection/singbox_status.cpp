// VpnProvider: the sing-box back-end's status reports and its failure bars.
#include "connection/singbox_messages.h"
#include "connection/vpn_provider.h"

#include "core/message_bar.h"


namespace duvuzero {

void showPermissionDenied(const ViewRef &view)
{
    if (view.isOnScreen())
        customSnackbar().showCustomSnackBar(view, QStringLiteral("security"), QStringLiteral("Permission Denied"),
                                            QStringLiteral("Please allow VPN permissions to connect."),
                                            barColors::accentRed);
}

void showSingboxFailure(const ViewRef &view, SingboxFailure failure, const QString &reason)
{
    if (failure == SingboxFailure::none || !view.isOnScreen())
        return;
    MessageBar &bar = customSnackbar();
    switch (failure) {
    case SingboxFailure::permissionDenied:
        showPermissionDenied(view);
        break;
    case SingboxFailure::fullMaskUnavailable:
        bar.showCustomSnackBar(view, barIcons::error, QStringLiteral("Full Mask Unavailable"),
                               QStringLiteral("Could not load residential IP details. Please try again."),
                               barColors::accentRed);
        break;
    case SingboxFailure::refused:
        bar.showCustomSnackBar(view, barIcons::error, QStringLiteral("Connection Failed"), reason, barColors::accentRed);
        break;
    default:
        bar.showCustomSnackBar(view, barIcons::error, QStringLiteral("Connection Failed"),
                               QStringLiteral("An unexpected error occurred while connecting."), barColors::accentRed);
        break;
    }
}

void VpnProvider::onSingboxStatus(const QString &status, bool)
{
    const QString text = status.toLower();
    if (text == QLatin1String("connected")) {
        _vpnState = DuvuzEroStates::connected;
        isConnecting = false;
        isDisconnecting = false;
    } else if (text == QLatin1String("connecting")) {
        _vpnState = DuvuzEroStates::connecting;
    } else if (text == QLatin1String("disconnecting")) {
        _vpnState = DuvuzEroStates::disconnecting;
    } else {
        // "disconnected", and "error" from a start that failed: both flags are
        // cleared, so a failed start never leaves toggles refused as "already connecting".
        _vpnState = DuvuzEroStates::disconnected;
        isConnecting = false;
        isDisconnecting = false;
    }
    notifyListeners();
}

} // namespace duvuzero
