// FrameView: one frame's picture at a zoom of MinZoom to MaxZoom screen pixels a position,
// scaled nearest-neighbour, as the image, the mask or the image with its flagged pixels marked;
// positions without a pixel over a checkerboard, as paint programs show transparency. Also the
// checkerboard, which the thumbnails share.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/FramePictures.h"

class QPainter;

namespace palimor {

enum class ShowMode { Image, Mask, Flagged };

inline constexpr int MinZoom = 1;
inline constexpr int MaxZoom = 16;

// The checkerboard's two greys. Neither is a colour that a sprite pixel can take (PixelToBgr
// gives only levels 8x and 8x + 7), so that no position of it passes for a pixel.
inline constexpr QRgb CheckerLight = qRgb(204, 204, 204);
inline constexpr QRgb CheckerDark = qRgb(153, 153, 153);
// The side of a square of the checkerboard, in the window's pixels: in the large view, and
// behind a thumbnail.
inline constexpr int ViewSquare = 8;
inline constexpr int ThumbnailSquare = 4;

// Paints the checkerboard into Area, squares of Square pixels from Area's top left corner
// (CheckerLight there).
void PaintCheckerboard(QPainter& Painter, const QRect& Area, int Square);

class FrameView : public QWidget {
  Q_OBJECT

 public:
  explicit FrameView(QWidget* Parent = nullptr);

  // The picture of a frame of FrameSize positions; its images may be smaller (a frame too large
  // to show whole, shown as its thumbnail). Null images show Error, when there is one.
  void SetPicture(const FramePicture& Picture, QSize FrameSize, const QString& Error);
  // The picture's own size, before the zoom.
  QSize PictureSize() const { return Shown.Image.size(); }
  void SetZoom(int Zoom);
  int Zoom() const { return Scale; }
  void SetMode(ShowMode Mode);
  QSize sizeHint() const override;

  // The frame position that a point of the widget shows; nothing outside the picture.
  std::optional<QPoint> PositionAt(QPoint Point) const;
  // What the pointer line says of frame position Position: "x 6, y 8: red 12, green 3, blue
  // 31, flag on", or "x 6, y 8: no pixel" where the import takes the position as holding none.
  QString DescribePosition(QPoint Position) const;

 signals:
  // The pointer moved over the picture (Text the description of its position) or left it
  // (Text empty).
  void PointerMoved(const QString& Text);
  // Ctrl+wheel over the view: Steps up (positive) or down.
  void ZoomBy(int Steps);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void Resize();

  FramePicture Shown;
  QImage Marked;  // the image with the flagged pixels marked, made when first shown
  QSize Frame;
  QString ErrorText;
  int Scale = 1;
  ShowMode Mode = ShowMode::Image;
  int WheelAngle = 0;  // Ctrl+wheel turns not yet taken as zoom steps
};

}  // namespace palimor
