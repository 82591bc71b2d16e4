/*
 * Answers whether a guarded object is alive and passes a process-wide test, which is kept in a
 * function-local static and replaced by each installation.
 */
#include "core/view_ref.h"

namespace duvuzero {

namespace {
std::function<bool(QObject *)> &onScreenTest()
{
    static std::function<bool(QObject *)> test;
    return test;
}
} // namespace

bool ViewRef::isOnScreen() const
{
    QObject *view = m_view.data();
    if (!view)
        return false;
    const auto &test = onScreenTest();
    return !test || test(view);
}

void ViewRef::setOnScreenTest(std::function<bool(QObject *)> test)
{
    onScreenTest() = std::move(test);
}

} // namespace duvuzero
