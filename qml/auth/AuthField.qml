import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// A labelled, rounded one-line input with a leading icon and hint text. A
// password input hides its text with "•" and carries an eye button; the
// screen holds whether the text is shown.
Column {
    id: field

    property string label
    property string hint
    property string icon
    property string value
    property bool password: false
    property bool revealed: false
    readonly property alias input: input

    signal edited(string text)
    signal eyeTapped()

    width: parent ? parent.width : 0
    spacing: 8

    function takeFocus() { input.forceActiveFocus(Qt.TabFocusReason) }

    Text {
        objectName: "fieldLabel"
        text: field.label
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }

    Rectangle {
        width: parent.width
        height: 54
        radius: 16
        color: Theme.card
        border.width: input.activeFocus ? 2 : 1
        border.color: input.activeFocus ? Theme.primary : Theme.border

        Text {
            id: leading
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: field.icon
            font.family: Theme.iconFontFamily
            font.pixelSize: 20
            color: input.activeFocus ? Theme.primary : Theme.textMuted
        }

        TextField {
            id: input
            objectName: field.objectName + "Input"
            anchors { left: leading.right; leftMargin: 10; right: eye.visible ? eye.left : parent.right
                      rightMargin: eye.visible ? 4 : 14; verticalCenter: parent.verticalCenter }
            text: field.value
            placeholderText: field.hint
            placeholderTextColor: Theme.textMuted
            color: Theme.text
            selectionColor: Theme.primary
            selectedTextColor: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 15
            echoMode: field.password && !field.revealed ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: field.password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
            Accessible.name: field.label
            background: Item {}
            onTextEdited: field.edited(text)
        }

        AbstractButton {
            id: eye
            objectName: field.objectName + "Eye"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            width: 38
            height: 38
            visible: field.password
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: field.revealed ? "Hide password" : "Show password"
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: field.eyeTapped()

            background: Rectangle {
                radius: width / 2
                color: "transparent"
                border.width: eye.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
            contentItem: Text {
                objectName: "eyeGlyph"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: field.revealed ? "visibility" : "visibility_off"
                font.family: Theme.iconFontFamily
                font.pixelSize: 20
                color: Theme.textMuted
            }
        }
    }
}
