/*
 * Draws the icon and menu from a TrayModel and hands clicks back to it, without deciding what they
 * do. Each changed() signal makes refresh() copy the texts and enabled flags anew, so the only
 * copy kept for comparison is the icon's name. The model is held by reference and has to outlive
 * the tray.
 */
#include "desktop/tray.h"

#include "desktop/artwork.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace duvuzero {

bool Tray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// A QMenu is a widget and cannot have this plain QObject as its parent, so the destructor deletes
// it; the icon is a child and goes with the tray.
Tray::Tray(TrayModel &model, QObject *parent)
    : QObject(parent), m_model(model), m_menu(new QMenu), m_icon(new QSystemTrayIcon(this))
{
    // The entries start without text; refresh() fills them in below.
    m_window = m_menu->addAction(QString(), this, [this] { m_model.trigger(TrayModel::Action::showOrHideWindow); });
    m_connect = m_menu->addAction(QString(), this, [this] { m_model.trigger(TrayModel::Action::connectOrDisconnect); });
    m_location = m_menu->addAction(QString());
    m_location->setEnabled(false);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit"), this, [this] { m_model.trigger(TrayModel::Action::quit); });
    m_disconnectAndQuit = m_menu->addAction(QStringLiteral("Disconnect and Quit"), this,
                                            [this] { m_model.trigger(TrayModel::Action::disconnectAndQuit); });
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click counts, so opening the context menu does not also toggle the window.
        if (reason == QSystemTrayIcon::Trigger)
            m_model.activate();
    });
    connect(&m_model, &TrayModel::changed, this, &Tray::refresh);
    // Runs before show(), so the icon never appears without its picture and texts.
    refresh();
    m_icon->show();
}

Tray::~Tray()
{
    delete m_menu;
}

void Tray::refresh()
{
    // The picture is loaded only when its name changes. m_iconName starts empty and the model's
    // name never is, so the first call loads it.
    if (m_iconName != m_model.iconName()) {
        m_iconName = m_model.iconName();
        m_icon->setIcon(artworkIcon(m_iconName));
    }
    m_icon->setToolTip(m_model.toolTip());
    m_window->setText(m_model.windowActionText());
    m_connect->setText(m_model.connectActionText());
    m_connect->setEnabled(m_model.connectActionEnabled());
    m_location->setText(m_model.locationText());
    m_disconnectAndQuit->setEnabled(m_model.disconnectAndQuitEnabled());
}

void Tray::showMessage(const QString &title, const QString &text)
{
    m_icon->showMessage(title, text, artworkIcon(QStringLiteral("logo")), 8000);
}

bool Tray::visible() const
{
    return m_icon->isVisible();
}

} // namespace duvuzero
