#pragma once
// Hands a frame's objects to its QML engine. The types QML sees declare
// themselves to the QML modules "DuvuzERO" and "DuvuzERO.Views" (QML_ELEMENT
// and QML_SINGLETON in their headers, qml_foreign_types.h for the others);
// this installs the frame's state objects as the singletons of that engine
// and the test that tells whether a screen is still on screen.
class QQmlEngine;

namespace duvuzero {

struct AppFrame;

void registerFrameSingletons(QQmlEngine &engine, const AppFrame &frame);

} // namespace duvuzero
