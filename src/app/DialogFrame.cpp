#include "app/DialogFrame.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

#ifdef PALIMOR_WITH_XCB
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#endif

namespace palimor {

namespace {

#ifdef PALIMOR_WITH_XCB
xcb_atom_t Atom(xcb_connection_t* Connection, const char* Name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      Connection,
      xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}
#endif

}  // namespace

void UseCloseOnlyFrame(QWidget& Dialog) {
#ifdef PALIMOR_WITH_XCB
  // The offscreen platform answers as X11 too, without a connection.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  if (connection == nullptr) return;
  // The native window is made now, unmapped; Qt writes the window type only when it makes
  // the window or its flags change, so what is written here stays.
  const auto window = static_cast<xcb_window_t>(Dialog.winId());
  const xcb_atom_t types[] = {Atom(connection, "_NET_WM_WINDOW_TYPE_MENU"),
                              Atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG"),
                              Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                      Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(std::size(types)), types);
  xcb_flush(connection);
#else
  Q_UNUSED(Dialog);
#endif
}

int TitleBarWidth(const QWidget& Dialog) {
#ifdef _WIN32
  // The system's caption font, which it scales with the screen as it scales the window.
  const QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
#else
  // An X11 window manager draws the title in a font of its own that Qt does not know
  // (Qt's title font there is a generic 12 points); most draw it about as large as the
  // interface font, in bold.
  QFont font = Dialog.font();
  font.setBold(true);
#endif
  const QFontMetrics metrics(font);
  // The icon and the close button, each about a text height wide, and the spaces around
  // them: about three text heights.
  return metrics.horizontalAdvance(Dialog.windowTitle()) + 3 * metrics.height();
}

}  // namespace palimor
