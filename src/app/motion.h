#pragma once
// Whether the client animates what a test would have to outwait: screen
// slides, sheets, the theme's blend and the small transitions of its
// controls. On, unless DUVUZERO_NO_ANIMATIONS=1, which the UI tests set so
// that every change shows its end state at once. Endless ambient motion (the
// connect button's pulse, spinners) is not affected.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace duvuzero {

// QML's singleton "Motion": Motion.animated. Each engine builds its own,
// reading the variable as it is when the engine first asks.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool animated READ animated CONSTANT)

public:
    explicit Motion(QObject *parent = nullptr);
    bool animated() const { return m_animated; }

private:
    bool m_animated;
};

} // namespace duvuzero
