#pragma once
// Finding items of the real QML by objectName, tapping them like a person,
// and saving screenshots as test artefacts.
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace duvuzero::testing {

inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                        : window->contentItem(),
                    name);
}

// The first visible item of that name, or null.
inline QQuickItem *findVisible(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findVisible(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *findVisible(QQuickWindow *window, const QString &name)
{
    return findVisible(window->contentItem(), name);
}

inline QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A press and release at the item's centre, as a mouse would.
inline void tap(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, sceneRect(item).center().toPoint());
}

inline void saveArtefact(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(DUVUZERO_UI_ARTEFACTS_DIR));
    image.save(QStringLiteral(DUVUZERO_UI_ARTEFACTS_DIR "/") + name);
}

// The text an item shows, or a marker when there is no item.
inline QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<no item>");
}

} // namespace duvuzero::testing
