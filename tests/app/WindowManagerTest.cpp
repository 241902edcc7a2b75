// The frames that a window manager gives the windows, under X11 with Openbox (started by
// run-with-window-manager.sh), read from the properties that the manager sets on them: the
// folder picker and the About box with a close button only, owned by the main window; the
// main window without maximising. Skipped on any other platform.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "app/DialogFrame.h"
#include "app/frmAbout.h"
#include "app/frmBitmaps.h"
#include "app/frmMain.h"

namespace palimor {
namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return QGuiApplication::platformName() == "xcb" && x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* Name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      Connection(), xcb_intern_atom(Connection(), 0, std::strlen(Name), Name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The 32-bit values of a window's property (atoms, window ids); none when it is not set.
std::vector<std::uint32_t> Property(xcb_window_t Window, const char* Name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      Connection(), xcb_get_property(Connection(), 0, Window, Atom(Name), XCB_ATOM_ANY, 0, 256),
      nullptr);
  std::vector<std::uint32_t> values;
  if (reply != nullptr && reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

xcb_window_t Root() {
  return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
}

// What the window manager lets the user do with a window (its buttons), and the window
// that owns it.
struct Frame {
  bool Minimise = false;
  bool Maximise = false;
  bool Close = false;
  std::uint32_t Owner = 0;  // WM_TRANSIENT_FOR
};

// The frame of Window once the manager has taken it in (it sets the allowed actions then).
Frame FrameOf(QWidget& Window) {
  const auto id = static_cast<xcb_window_t>(Window.winId());
  std::vector<std::uint32_t> actions;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !(actions = Property(id, "_NET_WM_ALLOWED_ACTIONS")).empty(); }, 5000))
      << Window.windowTitle().toStdString();
  const auto allows = [&](const char* Action) {
    return std::find(actions.begin(), actions.end(), Atom(Action)) != actions.end();
  };
  Frame frame;
  frame.Minimise = allows("_NET_WM_ACTION_MINIMIZE");
  frame.Maximise = allows("_NET_WM_ACTION_MAXIMIZE_HORZ") || allows("_NET_WM_ACTION_MAXIMIZE_VERT");
  frame.Close = allows("_NET_WM_ACTION_CLOSE");
  const std::vector<std::uint32_t> owner = Property(id, "WM_TRANSIENT_FOR");
  if (!owner.empty()) frame.Owner = owner[0];
  return frame;
}

TEST(WindowManagerTest, DialogsHaveOnlyACloseButtonAndBelongToTheMainWindow) {
  if (Connection() == nullptr) GTEST_SKIP() << "not on X11";
  // The window manager announces itself on the root window once it runs.
  if (!QTest::qWaitFor([] { return !Property(Root(), "_NET_SUPPORTING_WM_CHECK").empty(); },
                       10000)) {
    GTEST_SKIP() << "no window manager";
  }
  test::FakeDialogs boxes;
  frmMain window(boxes);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const Frame main = FrameOf(window);
  EXPECT_TRUE(main.Minimise);
  EXPECT_FALSE(main.Maximise);
  EXPECT_TRUE(main.Close);

  const struct {
    const char* Button;
    std::function<QWidget*()> Dialog;
  } dialogs[] = {
      {"cmdBMPBrowse", [&] { return static_cast<QWidget*>(window.findChild<frmBitmaps*>()); }},
      {"cmdAbout", [&] { return static_cast<QWidget*>(window.findChild<frmAbout*>()); }},
  };
  for (const auto& row : dialogs) {
    SCOPED_TRACE(row.Button);
    bool looked = false;
    QTimer::singleShot(0, &window, [&] {
      QWidget* dialog = row.Dialog();
      ASSERT_NE(dialog, nullptr);
      looked = true;
      EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
      const Frame frame = FrameOf(*dialog);
      EXPECT_FALSE(frame.Minimise);
      EXPECT_FALSE(frame.Maximise);
      EXPECT_TRUE(frame.Close);
      EXPECT_EQ(frame.Owner, window.winId());
      // Room for the whole title beside the icon and the close button.
      EXPECT_GE(dialog->width(), TitleBarWidth(*dialog));
      dialog->close();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(row.Button), Qt::LeftButton);
    EXPECT_TRUE(looked);
  }
}

}  // namespace
}  // namespace palimor
