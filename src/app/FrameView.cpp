/*
 * Draws one frame's picture enlarged and turns pointer and wheel movement into signals.
 * SetPicture, SetZoom and SetMode store what to show and ask for a repaint; the first two also fix
 * the widget to the size from sizeHint, which paintEvent fills. For the pointer, PositionAt maps a
 * widget point to a frame position and DescribePosition puts that position into words. The image
 * may have fewer samples than the frame has positions, so both convert between the two grids.
 */
#include "app/FrameView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

#include "picture/Pixels.h"

namespace palimor {

namespace {

// Flagged pixels are shown half in this colour, so that the picture stays recognisable.
constexpr QRgb FlagMark = qRgb(0, 255, 255);

// Averages each channel, rounding down: (248, 0, 0) with the mark's (0, 255, 255) gives (124, 127,
// 127). The result is opaque, since qRgb sets full alpha.
QRgb HalfWay(QRgb A, QRgb B) {
  return qRgb((qRed(A) + qRed(B)) / 2, (qGreen(A) + qGreen(B)) / 2, (qBlue(A) + qBlue(B)) / 2);
}

// Works on a deep copy, so the picture shown in the other modes stays unmarked. The image must
// have 32 bits a sample, and the mask one byte for each sample of the image.
QImage MarkFlagged(const FramePicture& Picture) {
  QImage marked = Picture.Image.copy();
  for (int y = 0; y < marked.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(marked.scanLine(y));
    const std::uint8_t* flags = Picture.Mask.constScanLine(y);
    for (int x = 0; x < marked.width(); ++x) {
      if (flags[x] != 0) row[x] = HalfWay(row[x], FlagMark);
    }
  }
  return marked;
}

// One tile of two squares each way, made once for each size of square.
const QImage& CheckerTile(int Square) {
  // Indexed by the square's side itself, so one entry more than ViewSquare is needed and entry 0
  // stays empty.
  static QImage tiles[ViewSquare + 1];
  QImage& tile = tiles[std::clamp(Square, 1, ViewSquare)];
  if (tile.isNull()) {
    tile = QImage(2 * Square, 2 * Square, QImage::Format_RGB32);
    tile.fill(CheckerLight);
    QPainter painter(&tile);
    painter.fillRect(Square, 0, Square, Square, QColor(CheckerDark));
    painter.fillRect(0, Square, Square, Square, QColor(CheckerDark));
  }
  return tile;
}

}  // namespace

// A brush pattern is laid out from the painter's origin, so the origin is moved to Area's corner
// to begin with a whole light square there; restoring keeps that from the caller's later painting.
void PaintCheckerboard(QPainter& Painter, const QRect& Area, int Square) {
  Painter.save();
  Painter.setBrushOrigin(Area.topLeft());
  Painter.fillRect(Area, QBrush(CheckerTile(Square)));
  Painter.restore();
}

FrameView::FrameView(QWidget* Parent) : QWidget(Parent) {
  // Without tracking, move events would arrive only while a button is held.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  Resize();
}

void FrameView::SetPicture(const FramePicture& Picture, QSize FrameSize, const QString& Error) {
  Shown = Picture;
  // The marked copy belongs to the picture before; paintEvent makes a new one when it is needed.
  Marked = QImage();
  Frame = FrameSize;
  ErrorText = Picture.Image.isNull() ? Error : QString();
  Resize();
  update();
}

void FrameView::SetZoom(int Zoom) {
  Scale = std::clamp(Zoom, MinZoom, MaxZoom);
  Resize();
  update();
}

void FrameView::SetMode(ShowMode Show) {
  Mode = Show;
  update();
}

QSize FrameView::sizeHint() const {
  if (!Shown.Image.isNull()) return Shown.Image.size() * Scale;
  if (ErrorText.isEmpty()) return QSize(0, 0);
  // Room for the error report, as wide as its longest line.
  return fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, ErrorText).size() + QSize(8, 8);
}

// With the size fixed, no layout can stretch the widget, and one sample stays Scale pixels wide.
void FrameView::Resize() {
  setFixedSize(sizeHint());
}

// With 250 samples for 1000 positions at zoom 2, x 101 falls on sample 50 and gives position 200.
// Points outside are refused before the division, which would round -1 to sample 0. The products
// are 64-bit so that large frames do not overflow.
std::optional<QPoint> FrameView::PositionAt(QPoint Point) const {
  if (Shown.Image.isNull() || !rect().contains(Point)) return std::nullopt;
  const QPoint sample(Point.x() / Scale, Point.y() / Scale);
  if (!Shown.Image.rect().contains(sample)) return std::nullopt;
  // A frame shown as its thumbnail: the position that the sample was taken from.
  return QPoint(
      static_cast<int>(static_cast<std::int64_t>(sample.x()) * Frame.width() / Shown.Image.width()),
      static_cast<int>(static_cast<std::int64_t>(sample.y()) * Frame.height() /
                       Shown.Image.height()));
}

// Needs a picture and a frame size above zero, which it divides by; mouseMoveEvent calls it only
// with a position from PositionAt. With 250 samples for 1000 positions, position 203 reads sample
// 50.
QString FrameView::DescribePosition(QPoint Position) const {
  const QString place = QStringLiteral("x %1, y %2: ").arg(Position.x()).arg(Position.y());
  // Back from the frame's position to the sample that shows it.
  const auto sampled = [](int At, int Samples, int Side) {
    return std::clamp(static_cast<int>(static_cast<std::int64_t>(At) * Samples / Side), 0,
                      Samples - 1);
  };
  const QPoint sample(sampled(Position.x(), Shown.Image.width(), Frame.width()),
                      sampled(Position.y(), Shown.Image.height(), Frame.height()));
  const QRgb colour = Shown.Image.pixel(sample);
  if (qAlpha(colour) == 0) return place + QStringLiteral("no pixel");
  // The text gives the sprite's own levels, 0 to 31, not the screen's 0 to 255. Five bits each are
  // taken from bit 10, 5 and 0: 0x307F reads as red 12, green 3, blue 31.
  const SpritePixel pixel = BgrToPixel(BgrPixel{static_cast<std::uint8_t>(qBlue(colour)),
                                                static_cast<std::uint8_t>(qGreen(colour)),
                                                static_cast<std::uint8_t>(qRed(colour))});
  const bool flagged =
      !Shown.Mask.isNull() && Shown.Mask.constScanLine(sample.y())[sample.x()] != 0;
  return place + QStringLiteral("red %1, green %2, blue %3, flag %4")
                     .arg((pixel >> 10) & 0x1F)
                     .arg((pixel >> 5) & 0x1F)
                     .arg(pixel & 0x1F)
                     .arg(flagged ? QStringLiteral("on") : QStringLiteral("off"));
}

void FrameView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Nearest neighbour: each position of the frame a square of one colour.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (Shown.Image.isNull()) {
    // The margin of 4 on each side is the 8 that sizeHint adds to the text's size.
    painter.drawText(rect().adjusted(4, 4, -4, -4), 0, ErrorText);
    return;
  }
  const QRect area(QPoint(0, 0), sizeHint());
  if (Mode == ShowMode::Mask) {
    painter.drawImage(area, Shown.Mask);
    return;
  }
  PaintCheckerboard(painter, area, ViewSquare);
  // Made on the first paint that needs it and then kept, so repaints and zooming do not mark the
  // pixels again.
  if (Mode == ShowMode::Flagged && Marked.isNull()) Marked = MarkFlagged(Shown);
  painter.drawImage(area, Mode == ShowMode::Flagged ? Marked : Shown.Image);
}

void FrameView::mouseMoveEvent(QMouseEvent* Event) {
  const std::optional<QPoint> position = PositionAt(Event->position().toPoint());
  emit PointerMoved(position ? DescribePosition(*position) : QString());
  QWidget::mouseMoveEvent(Event);
}

// No move event comes once the pointer is outside, so the description is cleared here.
void FrameView::leaveEvent(QEvent* Event) {
  emit PointerMoved(QString());
  QWidget::leaveEvent(Event);
}

void FrameView::wheelEvent(QWheelEvent* Event) {
  if (!(Event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(Event);
  // A wheel's notch is 120; touchpads send parts of one.
  constexpr int Notch = 120;
  // Parts of a notch add up across events: three turns of 50 make 150, which gives one step and
  // leaves 30. Division rounds toward zero, so -150 gives -1 and leaves -30.
  WheelAngle += Event->angleDelta().y();
  const int steps = WheelAngle / Notch;
  WheelAngle -= steps * Notch;
  if (steps != 0) emit ZoomBy(steps);
  Event->accept();
}

}  // namespace palimor
