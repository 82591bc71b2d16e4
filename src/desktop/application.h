#pragma once
// The client's application object: a QApplication, since the tray's menu is
// a widget (kept here so that no other part builds against Qt Widgets).
#include <QGuiApplication>

#include <memory>

namespace duvuzero {

std::unique_ptr<QGuiApplication> makeApplication(int &argc, char **argv);

} // namespace duvuzero
