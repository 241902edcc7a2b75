// The frame of the program's dialogs (the folder picker and the About box): a title and a
// close button only, on every window manager, and wide enough for the title.
#pragma once

#include <Qt>

class QWidget;

namespace palimor {

// The window flags of such a dialog: a title bar with a close button, no minimise or
// maximise button. Its owner is the window it is made for (a transient window of it).
inline constexpr Qt::WindowFlags DialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Asks the window manager for that frame where the flags alone do not get it. Under X11
// some window managers (Openbox among them) draw minimise and maximise buttons on every
// dialog whatever the Motif hints say; minimising a modal dialog there hides its owner with
// it and leaves nothing on the screen. Such managers go by the window type: the dialog is
// announced as a torn-off menu first, a window with a title and a close button only, and
// as a dialog after it for the managers that do not know that type. Elsewhere (Windows,
// Wayland, the offscreen platform) it does nothing. Call it before the dialog is shown.
void UseCloseOnlyFrame(QWidget& Dialog);

// The width that Dialog needs for its title in the title bar: the title in the title
// font (on Windows the system's; under X11 the dialog's own font in bold, as window
// managers commonly draw it), with room for the window's icon and its close button.
int TitleBarWidth(const QWidget& Dialog);

}  // namespace palimor
