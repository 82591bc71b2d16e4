/*
 * Opens a screen by name: a name the catalogue resolves is pushed on the navigator, while any
 * other is logged and answered with a message bar.
 */
#include "views/navigation/open_page.h"

#include "core/debug_log.h"
#include "core/message_bar.h"
#include "core/screen_stack.h"
#include "views/navigation/screen_catalog.h"

namespace duvuzero {

void openPage(const QString &screen, ViewRef view)
{
    if (!screenCatalog().url(screen).isEmpty()) {
        appNavigatorKey().push(screen);
        return;
    }
    debugLog(QStringLiteral("openPage: %1 is not part of this build").arg(screen));
    // The case-sensitive prefix only selects the wording; neither kind of missing page is pushed.
    const bool esim = screen.startsWith(QLatin1String("Esim"));
    customSnackbar().showCustomSnackBar(view, barIcons::info, QStringLiteral("Coming soon"),
                                        esim ? QStringLiteral("The eSIM store is coming soon.")
                                             : QStringLiteral("This page arrives with a later update."),
                                        barColors::orange);
}

} // namespace duvuzero
