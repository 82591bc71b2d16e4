import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import DuvuzERO

// The message bar's layer: it moves into the window's overlay, so a bar
// shows above open dialogs and sheets as well as above the screens.
Item {
    id: layer
    anchors.fill: parent
    z: 1000

    MessageBarView {}

    Component.onCompleted: layer.parent = T.Overlay.overlay
}
