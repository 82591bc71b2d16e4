import QtQuick
import DuvuzERO

// Sign in with the e-mail account. The inputs are the account state's
// shared fields; the outcome (main frame, message bars) comes from its login.
AuthPage {
    id: screen
    objectName: "signInScreen"

    property bool passwordVisible: false

    firstField: email
    onSubmit: GuestAuthLoginProvider.startLogin(screen)

    AuthHeader {
        title: "Welcome Back"
        subtitle: "Sign in to continue your secure journey."
    }

    Item { width: 1; height: 4 }

    AuthField {
        id: email
        objectName: "signInEmail"
        label: "Email"
        hint: "Email Address"
        icon: "mail"
        value: GuestAuthLoginProvider.emailField
        onEdited: (text) => GuestAuthLoginProvider.emailField = text
    }

    AuthField {
        objectName: "signInPassword"
        label: "Password"
        hint: "Password"
        icon: "lock"
        password: true
        revealed: screen.passwordVisible
        value: GuestAuthLoginProvider.passwordField
        onEdited: (text) => GuestAuthLoginProvider.passwordField = text
        onEyeTapped: screen.passwordVisible = !screen.passwordVisible
    }

    Item {
        width: parent.width
        height: forgot.height
        AuthLink {
            id: forgot
            objectName: "forgotPasswordLink"
            anchors.right: parent.right
            label: "Forgot Password?"
            onClicked: AppNavigator.push("ForgotPasswordScreen")
        }
    }

    AuthMainButton {
        label: "SIGN IN"
        onClicked: GuestAuthLoginProvider.startLogin(screen)
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Don't have an account? "
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        AuthLink {
            objectName: "signUpLink"
            label: "Sign Up"
            onClicked: AppNavigator.push("Signup")
        }
    }
}
