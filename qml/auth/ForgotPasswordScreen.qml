import QtQuick
import DuvuzERO

// Ask for a password-reset e-mail to the shared e-mail input.
AuthPage {
    id: screen
    objectName: "forgotPasswordScreen"

    firstField: email
    onSubmit: GuestAuthLoginProvider.startForgotPassword(screen)

    AuthHeader {
        title: "Reset Password"
        subtitle: "Enter your email to receive recovery instructions."
    }

    Item { width: 1; height: 4 }

    AuthField {
        id: email
        objectName: "forgotEmail"
        label: "Email"
        hint: "Email Address"
        icon: "mail"
        value: GuestAuthLoginProvider.emailField
        onEdited: (text) => GuestAuthLoginProvider.emailField = text
    }

    Item { width: 1; height: 4 }

    AuthMainButton {
        label: "SEND LINK"
        onClicked: GuestAuthLoginProvider.startForgotPassword(screen)
    }

    AuthLink {
        objectName: "backToSignInLink"
        anchors.horizontalCenter: parent.horizontalCenter
        leadingIcon: "arrow_back"
        label: "Back to Sign In"
        onClicked: AppNavigator.pop()
    }
}
