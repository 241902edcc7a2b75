// palimor-frames-screenshot: the picture of the frames window in the README, made by the
// window itself on Qt's offscreen platform. It exports the sample sprite file into a fresh
// folder, paints the standing spearman's eye blue in its image bitmap and cuts the badge's
// image bitmap short, so that the plan shows a frame that would change and a file refused,
// then shows the frames window on them and saves it as a PNG file.
// Usage: palimor-frames-screenshot SAMPLE.spr PICTURE.png   (the repository's picture is
// made with build/bin/palimor-frames-screenshot examples/Sample.spr docs/frames-window.png)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/FrameView.h"
#include "app/QtSupport.h"
#include "app/frmFrames.h"
#include "commands/Commands.h"

namespace {

using namespace palimor;

// The export without a window: it answers nothing and shows nothing.
class SilentFrontEnd final : public CommandFrontEnd {
 public:
  void Started(Command, Busy) override {}
  void ShowStatus(std::string_view) override {}
  bool YieldCancelled() override { return false; }
  bool AskYesNo(std::string_view) override { return true; }
  bool AskReplaceEdited(std::string_view) override { return true; }
  Answer AskYesNoCancel(std::string_view) override { return Answer::Yes; }
  void ShowWarning(std::string_view Text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(Text.size()), Text.data());
  }
};

bool Edit(const QString& Path, qint64 Position, const QByteArray& Bytes, bool Cut) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  if (Cut) return file.resize(Position);
  return file.seek(Position) && file.write(Bytes) == Bytes.size();
}

// Lets the window work until Ready holds, for at most ten seconds.
template <typename Condition>
bool WaitFor(Condition Ready) {
  QElapsedTimer waited;
  waited.start();
  while (!Ready()) {
    if (waited.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: palimor-frames-screenshot SAMPLE.spr PICTURE.png\n");
    return 2;
  }
  QTemporaryDir work;
  const QString sprite = work.filePath(QStringLiteral("Sample.spr"));
  const QString pics = work.filePath(QStringLiteral("pics"));
  SilentFrontEnd silent;
  if (!QFile::copy(QString::fromLocal8Bit(argv[1]), sprite) || !QDir().mkdir(pics) ||
      RunExport(ToPath(sprite), ToPath(pics), silent) != CommandOutcome::Succeeded) {
    std::fprintf(stderr, "palimor-frames-screenshot: cannot export %s\n", argv[1]);
    return 1;
  }
  // The eye: 6 from the left, 8 from the top of 24 rows of 48 bytes, blue first (README).
  const bool edited = Edit(pics + QStringLiteral("/Sample-000.img.bmp"), 54 + 15 * 48 + 6 * 3,
                           QByteArray("\xff\x00\x00", 3), false) &&
                      Edit(pics + QStringLiteral("/Sample-003.img.bmp"), 100, QByteArray(), true);
  if (!edited) return 1;

  frmFrames window;
  window.resize(820, 460);
  window.Open(ToPath(sprite), ToPath(pics));
  window.show();
  const FrameStore& frames = window.Frames();
  const bool ready = WaitFor([&] {
    return frames.FrameCount() > 0 && frames.DecodedThumbnails() == frames.FrameCount() &&
           frames.Plan() != nullptr && !frames.Planning() && frames.PictureReady() &&
           frames.AfterReady();
  });
  if (!ready) {
    std::fprintf(stderr, "palimor-frames-screenshot: the window did not get ready\n");
    return 1;
  }
  // The pointer over the eye in the view "after import".
  auto* after = window.findChild<FrameView*>(QStringLiteral("picAfter"));
  const QPoint eye = QPoint(6, 8) * window.Zoom() + QPoint(window.Zoom() / 2, window.Zoom() / 2);
  QMouseEvent move(QEvent::MouseMove, eye, after->mapToGlobal(eye), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(after, &move);
  QApplication::processEvents();
  if (!window.grab().save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "palimor-frames-screenshot: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
