import QtQuick
import DuvuzERO

// The keyboard focus of its parent: a blue ring drawn with a gap outside
// the item, so it never reads as the item's own border or as a selection.
// Shown while the parent has the active focus and the user moves with the
// keyboard (a focus given by a screen as it opens shows no ring to a mouse user).
Rectangle {
    id: ring
    objectName: "focusRing"

    // The parent's corner radius; the ring follows it at its distance.
    property real cornerRadius: 12
    property bool focused: parent ? parent.activeFocus : false
    readonly property real gap: 4

    anchors.fill: parent
    anchors.margins: -gap
    radius: cornerRadius + gap
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: focused && KeyboardNavigation.active
}
