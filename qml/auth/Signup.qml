import QtQuick
import DuvuzERO

// Create an e-mail account from the shared name, e-mail and password inputs.
AuthPage {
    id: screen
    objectName: "signupScreen"

    property bool passwordVisible: false

    firstField: name
    onSubmit: GuestAuthLoginProvider.startSignup(screen)

    AuthHeader {
        title: "Create Account"
        subtitle: "Join the circle of ultimate protection."
    }

    Item { width: 1; height: 4 }

    AuthField {
        id: name
        objectName: "signupName"
        label: "Name"
        hint: "Full Name"
        icon: "person"
        value: GuestAuthLoginProvider.nameField
        onEdited: (text) => GuestAuthLoginProvider.nameField = text
    }

    AuthField {
        objectName: "signupEmail"
        label: "Email Address"
        hint: "Email Address"
        icon: "mail"
        value: GuestAuthLoginProvider.emailField
        onEdited: (text) => GuestAuthLoginProvider.emailField = text
    }

    AuthField {
        objectName: "signupPassword"
        label: "Password"
        hint: "Password"
        icon: "lock"
        password: true
        revealed: screen.passwordVisible
        value: GuestAuthLoginProvider.passwordField
        onEdited: (text) => GuestAuthLoginProvider.passwordField = text
        onEyeTapped: screen.passwordVisible = !screen.passwordVisible
    }

    Item { width: 1; height: 4 }

    AuthMainButton {
        label: "SIGN UP"
        onClicked: GuestAuthLoginProvider.startSignup(screen)
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Already have an account? "
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        AuthLink {
            objectName: "signInLink"
            label: "Sign In"
            onClicked: AppNavigator.pop()
        }
    }
}
