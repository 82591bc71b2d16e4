import QtQuick
import DuvuzERO

// A turning arc: the busy indicator of the screens that load before the
// controls module is needed. It turns only while running and seen.
Image {
    id: spinner
    property bool running: true
    property bool white: false

    width: 40
    height: 40
    sourceSize.width: width
    sourceSize.height: height
    source: white ? "image://artwork/spinner.svg?tint=white" : "image://artwork/spinner.svg"
    visible: running

    RotationAnimation on rotation {
        running: spinner.running && spinner.visible && WindowActivity.seen
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
    }
}
