// The tray's icons, drawn from our artwork at tray sizes on a light and a
// dark panel and saved as test artefacts (tray-icons-light.png,
// tray-icons-dark.png). Each state's icon exists, fills its square, stands
// out from both panels, and differs from the others; the window's icon exists.
#include "desktop/artwork.h"
#include "desktop/tray_model.h"

#include <QDir>
#include <QPainter>
#include <QTest>

using namespace duvuzero;

namespace {

const QStringList iconNames = {QStringLiteral("tray-disconnected"), QStringLiteral("tray-connecting"),
                               QStringLiteral("tray-connected"), QStringLiteral("tray-blocked")};

// The share of the image's pixels that differ clearly from `panel`.
double contrastShare(const QImage &icon, QColor panel)
{
    QImage onPanel(icon.size(), QImage::Format_ARGB32);
    onPanel.fill(panel);
    QPainter(&onPanel).drawImage(0, 0, icon);
    int differing = 0;
    for (int y = 0; y < onPanel.height(); ++y) {
        for (int x = 0; x < onPanel.width(); ++x) {
            const QColor pixel = onPanel.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - panel.red()) + std::abs(pixel.green() - panel.green())
                                 + std::abs(pixel.blue() - panel.blue());
            differing += distance > 90 ? 1 : 0;
        }
    }
    return double(differing) / (onPanel.width() * onPanel.height());
}

} // namespace

class TestTrayIcons : public QObject {
    Q_OBJECT

private slots:
    void everyStateHasItsOwnIcon()
    {
        QList<QImage> drawn;
        for (const QString &name : iconNames) {
            const QImage icon = drawArtwork(name, 32);
            QVERIFY2(!icon.isNull(), qPrintable(name));
            // Readable on a light and on a dark panel.
            QVERIFY2(contrastShare(icon, QColor(0xF2, 0xF2, 0xF2)) > 0.35, qPrintable(name));
            QVERIFY2(contrastShare(icon, QColor(0x20, 0x20, 0x24)) > 0.35, qPrintable(name));
            for (const QImage &other : drawn)
                QVERIFY2(icon != other, qPrintable(name));
            drawn.append(icon);
        }
        QVERIFY(!artworkIcon(QStringLiteral("tray-connected")).pixmap(22, 22).isNull());
        QVERIFY(!applicationIcon().pixmap(48, 48).isNull());
        QVERIFY(drawArtwork(QStringLiteral("no-such-artwork"), 32).isNull());
    }

    // The model names an icon that exists for every state.
    void modelNamesExistingIcons()
    {
        TrayModel model;
        for (const TrayState state : {TrayState::disconnected, TrayState::connecting, TrayState::connected,
                                      TrayState::disconnecting, TrayState::blocked}) {
            model.update(state, QString(), false);
            QVERIFY2(iconNames.contains(model.iconName()), qPrintable(model.iconName()));
            QVERIFY(!drawArtwork(model.iconName(), 22).isNull());
        }
    }

    void screenshotsOnBothPanels()
    {
        const QDir folder(QStringLiteral(DUVUZERO_UI_ARTEFACTS_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QList<int> sizes = {16, 22, 32, 64};
        for (const auto &[theme, panel] : {std::pair{QStringLiteral("light"), QColor(0xF2, 0xF2, 0xF2)},
                                           std::pair{QStringLiteral("dark"), QColor(0x20, 0x20, 0x24)}}) {
            QImage sheet(12 + iconNames.size() * 80, 12 + sizes.size() * 72, QImage::Format_ARGB32);
            sheet.fill(panel);
            QPainter painter(&sheet);
            for (int column = 0; column < iconNames.size(); ++column) {
                for (int row = 0; row < sizes.size(); ++row) {
                    const QImage icon = drawArtwork(iconNames.at(column), sizes.at(row));
                    painter.drawImage(12 + column * 80 + (64 - sizes.at(row)) / 2, 12 + row * 72, icon);
                }
            }
            painter.end();
            const QString file = folder.filePath(QStringLiteral("tray-icons-%1.png").arg(theme));
            QVERIFY2(sheet.save(file), qPrintable(file));
        }
    }
};

QTEST_MAIN(TestTrayIcons)
#include "test_tray_icons.moc"
