#pragma once
// The one desktop window: fixed at 400 x 750, centred on the screen under the
// mouse cursor, opaque white until the first frame paints the theme, then
// shown and given the focus.
#include <QSize>

class QWindow;

namespace duvuzero {

inline constexpr QSize windowSize{400, 750};

// `show` false: the rules are applied, the window stays hidden (a start in the tray).
void applyWindowRules(QWindow &window, bool show = true);

} // namespace duvuzero
