/*
 * Holds the selected tab index and announces it only when the value really differs.
 */
#include "views/navigation/nav_provider.h"

namespace duvuzero {

NavProvider::NavProvider(QObject *parent) : QObject(parent) {}

void NavProvider::setIndex(int index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    emit changed();
}

} // namespace duvuzero
