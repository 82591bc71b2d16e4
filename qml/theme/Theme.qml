pragma Singleton
import QtQuick
import DuvuzERO

// The look of the whole client. The mode follows the controller's dark-mode
// switch (never the system's setting); every colour is blended by `darkness`,
// which moves over 200 ms, so a switch re-themes all screens in one animation
// (at once when Motion.animated is off).
Item {
    readonly property bool dark: VpnProvider.darkMode
    property real darkness: dark ? 1 : 0
    Behavior on darkness { enabled: Motion.animated; NumberAnimation { duration: 200 } }

    readonly property color primary: "#8E08FC"
    readonly property color gradientStart: "#00B4DB"
    readonly property color gradientEnd: "#8E08FC"

    readonly property color background: blend("#FFFFFF", "#000000")
    readonly property color surface: blend("#F3EFF8", "#17151C")
    readonly property color text: blend("#16121D", "#FFFFFF")
    readonly property color textMuted: blend("#6A6476", "#A29DAD")
    readonly property color card: blend("#F7F4FB", "#141218")
    readonly property color border: blend("#E7E1EF", "#2B2733")
    readonly property color navBar: blend("#FFFFFF", "#0E0E10")
    // Unselected tab items: black at 54 % (light), white at 50 % (dark; at
    // 38 % the labels would not stand out enough from the bar to be read).
    readonly property color unselected: dark ? Qt.rgba(1, 1, 1, 0.5) : Qt.rgba(0, 0, 0, 0.54)

    // Text in a colour of meaning, each readable (WCAG AA, 4.5:1) on the
    // background, the surface and the cards of its theme: the primary violet
    // is lightened on dark, the success green and the danger red darkened on light.
    readonly property color accentText: blend("#8E08FC", "#B77DFF")
    readonly property color success: blend("#18753F", "#2EBD6B")
    readonly property color danger: blend("#C62828", "#FF6B6B")
    // The keyboard focus ring: blue, so it never reads as the violet of a
    // selection; 3:1 or more against the background and the cards.
    readonly property color focusRing: blend("#1565C0", "#64B5F6")
    // Text and icons over the message bar's colours and the brand gradient.
    readonly property color onColour: "#FFFFFF"

    // Poppins when start-up could load it, else the default sans font.
    readonly property string fontFamily: Application.font.family
    readonly property string iconFontFamily: "Material Icons"

    function blend(light, dark) {
        const l = Qt.color(light), d = Qt.color(dark), t = darkness
        return Qt.rgba(l.r + (d.r - l.r) * t, l.g + (d.g - l.g) * t,
                       l.b + (d.b - l.b) * t, 1)
    }
}
