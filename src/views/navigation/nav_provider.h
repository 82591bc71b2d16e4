#pragma once
// The selected tab of the main frame: 0 Home, 1 Servers, 2 Account, 3 Settings.
// Not stored: every start begins on Home.
#include <QObject>

namespace duvuzero {

class NavProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)

public:
    explicit NavProvider(QObject *parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    // Selecting the tab already selected changes nothing and notifies nobody.
    Q_INVOKABLE void setIndex(int index);

signals:
    void changed();

private:
    int m_currentIndex = 0;
};

} // namespace duvuzero
