pragma ComponentBehavior: Bound

import QtQuick
import DuvuzERO

// The screens of the application's stack, bottom to top; it obeys
// AppNavigator. The top screen is shown; screens below it stay alive and
// hidden, keeping their state, until they are popped or replaced. Built on
// plain Qt Quick so the first frame does not wait for the controls module.
Item {
    id: view

    property var screens: []
    // Keys of the screens arrive here unless a screen took them first.
    focus: true
    readonly property int depth: screens.length
    readonly property Item currentItem: screens.length > 0 ? screens[screens.length - 1] : null

    function create(name) {
        const url = Screens.url(name)
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn("No screen named", name, component.errorString())
            return null
        }
        const item = component.createObject(view, { width: view.width, height: view.height, visible: false })
        item.width = Qt.binding(() => view.width)
        item.height = Qt.binding(() => view.height)
        return item
    }

    // The new top slides in over the old one; the old one is hidden (kept)
    // or, when it leaves the stack, destroyed after the slide. Without
    // animations (Motion.animated off) there is no slide, and its end comes
    // at the next turn of the event loop, as an animation's end would.
    function show(entering, leaving, destroyLeaving, animate) {
        entering.visible = true
        entering.z = 1
        if (leaving)
            leaving.z = 0
        if (!animate || !leaving) {
            finish(leaving, destroyLeaving)
            return
        }
        if (!Motion.animated) {
            // Qt.callLater is a function: the linter of Qt 6.4 cannot tell.
            Qt.callLater(() => view.finish(leaving, destroyLeaving)) // qmllint disable type
            return
        }
        const slide = slideComponent.createObject(view, { entering: entering, leaving: leaving,
                                                          destroyLeaving: destroyLeaving })
        slide.start()
    }

    function finish(leaving, destroyLeaving) {
        if (!leaving)
            return
        if (destroyLeaving)
            leaving.destroy()
        else if (leaving !== currentItem)
            leaving.visible = false // unless a quick pop made it the top again
    }

    function push(name) {
        const item = create(name)
        if (!item)
            return
        const below = currentItem
        screens = screens.concat([item])
        show(item, below, false, below !== null)
    }

    function replace(name) {
        const item = create(name)
        if (!item)
            return
        const leaving = currentItem
        screens = screens.slice(0, Math.max(0, screens.length - 1)).concat([item])
        show(item, leaving, true, leaving !== null)
    }

    function replaceAll(name) {
        const item = create(name)
        if (!item)
            return
        const leaving = currentItem
        for (const screen of screens.slice(0, Math.max(0, screens.length - 1)))
            screen.destroy()
        screens = [item]
        show(item, leaving, true, leaving !== null)
    }

    function pop() {
        if (screens.length < 2)
            return
        const leaving = currentItem
        screens = screens.slice(0, screens.length - 1)
        const entering = currentItem
        entering.visible = true
        entering.x = 0
        entering.opacity = 1
        leaving.z = 1
        entering.z = 0
        if (!Motion.animated) {
            Qt.callLater(() => view.finish(leaving, true))
            return
        }
        const slide = slideComponent.createObject(view, { entering: null, leaving: leaving,
                                                          destroyLeaving: true, backwards: true })
        slide.start()
    }

    Component {
        id: slideComponent

        ParallelAnimation {
            id: slide
            property Item entering
            property Item leaving
            property bool destroyLeaving
            property bool backwards: false

            NumberAnimation {
                target: slide.backwards ? slide.leaving : slide.entering
                property: "x"
                from: slide.backwards ? 0 : view.width * 0.3
                to: slide.backwards ? view.width * 0.3 : 0
                duration: 220
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: slide.backwards ? slide.leaving : slide.entering
                property: "opacity"
                from: slide.backwards ? 1 : 0
                to: slide.backwards ? 0 : 1
                duration: 220
            }
            onFinished: {
                view.finish(slide.leaving, slide.destroyLeaving)
                slide.destroy()
            }
        }
    }

    // Escape closes the top pushed page. The main frame and the screens of
    // the first run are never closed this way; an open dialog or sheet takes
    // the key before it reaches here.
    Keys.onEscapePressed: (event) => {
        const closable = view.depth > 1 && AppNavigator.depth > 1 && AppNavigator.current !== "BottomNavBar"
        event.accepted = closable
        if (closable)
            AppNavigator.pop()
    }

    Connections {
        target: AppNavigator
        function onPushed(name) { view.push(name) }
        function onReplaced(name) { view.replace(name) }
        function onReplacedAll(name) { view.replaceAll(name) }
        function onPopped() { view.pop() }
    }
}
