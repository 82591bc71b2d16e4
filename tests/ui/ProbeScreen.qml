import QtQuick

// A screen only the UI tests put on the stack.
Rectangle {
    objectName: "probeScreen"
    color: "#00B4DB"
}
