import QtQuick

Window {
    width: 400
    height: 750
    color: "white"

    Text {
        anchors.centerIn: parent
        text: "DuvuzERO"
    }
}
