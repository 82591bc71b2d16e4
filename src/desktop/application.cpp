/*
 * Creates the widget-capable application object behind the QGuiApplication type its callers see.
 */
#include "desktop/application.h"

#include <QApplication>

namespace duvuzero {

std::unique_ptr<QGuiApplication> makeApplication(int &argc, char **argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace duvuzero
