pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import DuvuzERO

// The feedback page: a rating, one topic and a message, sent to the panel.
// The message and the chosen topic live in the controller (FeedbackView
// reads and writes them); the page only lays them out and forwards taps.
// Keys: Tab walks the controls, Enter sends (Ctrl+Enter inside the
// message), Escape closes the page.
Item {
    id: page
    objectName: "feedbackScreen"

    readonly property var faceNames: ["Very bad", "Bad", "Okay", "Good", "Excellent"]

    Component.onCompleted: {
        FeedbackView.opened()
        backButton.forceActiveFocus()
    }

    Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape }
    Keys.onEscapePressed: (event) => { event.accepted = true; FeedbackView.back() }
    Keys.onReturnPressed: (event) => { event.accepted = true; sendButton.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; sendButton.clicked() }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Top bar: a disc with a back arrow, and the centred title.
    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64

        AbstractButton {
            id: backButton
            objectName: "feedbackBack"
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            width: 40
            height: 40
            focusPolicy: Qt.StrongFocus
            Accessible.name: "Back"
            onClicked: FeedbackView.back()
            KeyNavigation.tab: faceRepeater.itemAt(0)
            background: Rectangle {
                radius: width / 2
                color: Theme.surface
                border.width: backButton.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
            contentItem: Text {
                text: "arrow_back"
                font.family: Theme.iconFontFamily
                font.pixelSize: 22
                color: Theme.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }

        Text {
            objectName: "feedbackTitle"
            anchors.centerIn: parent
            text: "Feedback"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        id: scroller
        objectName: "feedbackContent"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
        contentHeight: column.height + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 20
            y: 8
            width: scroller.width - 40
            spacing: 14

            SectionTitle { text: "How was your experience?" }

            Row {
                objectName: "feedbackFaces"
                width: parent.width
                spacing: (width - 5 * 56) / 4

                Repeater {
                    id: faceRepeater
                    model: FeedbackView.faces

                    AbstractButton {
                        id: face
                        required property int index
                        required property string modelData
                        readonly property bool chosen: FeedbackView.rating === index
                        objectName: "feedbackFace" + index
                        width: 56
                        height: 56
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: "Rate " + page.faceNames[index]
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        onClicked: FeedbackView.chooseRating(index)
                        KeyNavigation.tab: index < 4 ? faceRepeater.itemAt(index + 1) : topicRepeater.itemAt(0)
                        background: Rectangle {
                            radius: width / 2
                            color: Theme.surface
                            border.width: face.visualFocus ? 2 : 0
                            border.color: Theme.primary
                            gradient: face.chosen ? brandGradient : null
                        }
                        contentItem: Text {
                            text: FeedbackView.emojiFont !== "" ? face.modelData : FeedbackView.faceIcons[face.index]
                            font.family: FeedbackView.emojiFont !== "" ? FeedbackView.emojiFont : Theme.iconFontFamily
                            font.pixelSize: 30
                            color: face.chosen ? "white" : Theme.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            Item { width: 1; height: 6 }
            SectionTitle { text: "What would you like to share about?" }

            Flow {
                objectName: "feedbackTopics"
                width: parent.width
                spacing: 10

                Repeater {
                    id: topicRepeater
                    model: FeedbackView.topics

                    AbstractButton {
                        id: topic
                        required property int index
                        required property string modelData
                        readonly property bool chosen: FeedbackView.chosenTopic === modelData
                        objectName: "feedbackTopic" + index
                        width: label.implicitWidth + 32
                        height: 38
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: modelData
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        onClicked: {
                            // The message field gives up the input focus first.
                            topic.forceActiveFocus()
                            FeedbackView.tapTopic(modelData)
                        }
                        KeyNavigation.tab: index < 4 ? topicRepeater.itemAt(index + 1) : messageField
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.surface
                            border.width: topic.chosen || topic.visualFocus ? 2 : 1
                            border.color: topic.visualFocus ? Theme.primary
                                                            : topic.chosen ? "#2196F3" : Theme.border
                        }
                        contentItem: Text { // qmllint disable deferred-property-id
                            id: label
                            text: topic.modelData
                            textFormat: Text.PlainText
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            Item { width: 1; height: 6 }
            SectionTitle { text: "Tell us more" }

            // Up to six lines are seen; longer text scrolls inside the field.
            ScrollView {
                id: messageBox
                width: parent.width
                height: Math.min(Math.max(messageField.implicitHeight, 3 * lineHeight + 24), 6 * lineHeight + 24)
                readonly property real lineHeight: fontMetrics.lineSpacing
                FontMetrics { id: fontMetrics; font: messageField.font }

                TextArea {
                    id: messageField
                    objectName: "feedbackMessage"
                    property string accepted: ""
                    placeholderText: "Tell us what's on your mind..."
                    placeholderTextColor: Theme.textMuted
                    wrapMode: TextArea.Wrap
                    textFormat: TextEdit.PlainText
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    padding: 12
                    Accessible.name: "Feedback message"
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: sendButton
                    KeyNavigation.backtab: topicRepeater.itemAt(4)
                    // Enter makes a new line here; Ctrl+Enter sends.
                    Keys.onReturnPressed: (event) => {
                        event.accepted = (event.modifiers & Qt.ControlModifier) !== 0
                        if (event.accepted)
                            sendButton.clicked()
                    }
                    Keys.onEnterPressed: (event) => {
                        event.accepted = (event.modifiers & Qt.ControlModifier) !== 0
                        if (event.accepted)
                            sendButton.clicked()
                    }
                    background: Rectangle {
                        radius: 12
                        color: Theme.surface
                        border.width: messageField.activeFocus ? 2 : 1
                        border.color: messageField.activeFocus ? Theme.primary : Theme.border
                    }
                    Component.onCompleted: {
                        accepted = FeedbackView.message
                        text = accepted
                    }
                    onTextChanged: {
                        if (text === accepted)
                            return
                        const position = cursorPosition
                        accepted = FeedbackView.editMessage(accepted, text)
                        if (text !== accepted) {
                            text = accepted
                            cursorPosition = Math.min(position, length)
                        }
                    }
                    // A successful submission empties the buffer.
                    Connections {
                        target: FeedbackView
                        function onChanged() {
                            if (FeedbackView.message !== messageField.accepted) {
                                messageField.accepted = FeedbackView.message
                                messageField.text = messageField.accepted
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "feedbackCounter"
                width: parent.width
                horizontalAlignment: Text.AlignRight
                text: FeedbackView.counter
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }

            AbstractButton {
                id: sendButton
                objectName: "feedbackSend"
                width: parent.width
                height: 52
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Send Feedback"
                KeyNavigation.tab: backButton
                // Not disabled while a submission runs: each tap sends.
                onClicked: FeedbackView.send(page)
                background: Rectangle {
                    radius: 14
                    gradient: brandGradient
                    border.width: sendButton.visualFocus ? 3 : 0
                    border.color: Theme.text
                }
                contentItem: Item {
                    Text {
                        objectName: "feedbackSendLabel"
                        anchors.centerIn: parent
                        visible: !FeedbackView.busy
                        text: "Send Feedback"
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    Spinner {
                        objectName: "feedbackSendSpinner"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        white: true
                        running: FeedbackView.busy
                    }
                }
            }
        }
    }

    Gradient {
        id: brandGradient
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.gradientStart }
        GradientStop { position: 1; color: Theme.gradientEnd }
    }

    component SectionTitle: Text {
        width: parent ? parent.width : 0
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
    }
}
