/*
 * Draws a list model over the FrameStore as a wrapped grid of cells and tells the store which of
 * them are on screen. The store's signals enter the model, which turns them into row changes and
 * repaints; it keeps only the row count and the source of the marks, and answers the delegate's
 * roles from the store at each call. Scrolling, resizing and row changes all end in ViewMoved,
 * which folds them into one later ReportView. That report finds the visible range and passes it to
 * the store, whose ThumbnailChanged signal then repaints single cells.
 */
#include "app/FrameGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include "app/FrameStore.h"
#include "app/FrameView.h"

namespace palimor {

namespace {

constexpr int CellMargin = 4;
constexpr int CellWidth = ThumbnailSide + 20;
// Around a marked thumbnail.
constexpr int MarkWidth = 2;
const QColor ReplacedColour(255, 140, 0);
const QColor RefusedColour(220, 0, 0);

// The frame's number as the names of its bitmaps give it: at least three digits.
QString FrameNumber(std::int32_t Frame) {
  return QStringLiteral("%1").arg(Frame, 3, 10, QLatin1Char('0'));
}

QString SizeText(QSize Size) {
  return QStringLiteral("%1 x %2").arg(Size.width()).arg(Size.height());
}

// The square that a cell's thumbnail is drawn in, and the thumbnail's place in its middle.
QRect ThumbnailBox(const QRect& Cell) {
  return QRect(Cell.left() + (Cell.width() - ThumbnailSide) / 2, Cell.top() + CellMargin,
               ThumbnailSide, ThumbnailSide);
}
QRect ThumbnailPlace(const QRect& Cell, QSize Thumbnail) {
  const QRect box = ThumbnailBox(Cell);
  // A thumbnail smaller than the square is centred: one of 64 x 20 starts 22 pixels below the
  // square's top.
  return QRect(box.left() + (ThumbnailSide - Thumbnail.width()) / 2,
               box.top() + (ThumbnailSide - Thumbnail.height()) / 2, Thumbnail.width(),
               Thumbnail.height());
}

// The thumbnail's size by the frame's header, for a frame whose sides a thumbnail can take.
QSize ThumbnailSizeOf(QSize Frame) {
  // A header without a positive width and height gets the whole square, so that a mark's border
  // still has a place to go round.
  if (Frame.width() < 1 || Frame.height() < 1) return QSize(ThumbnailSide, ThumbnailSide);
  return ThumbnailSize(Frame.width(), Frame.height());
}

// A border of MarkWidth around Place, leaving Place itself as it is.
void PaintBorder(QPainter& Painter, const QRect& Place, const QColor& Colour) {
  const int w = MarkWidth;
  // The top and bottom strips take the corners, so the side strips need only Place's own height.
  // QRect's bottom() and right() are the last pixels inside, hence the + 1 below.
  Painter.fillRect(QRect(Place.left() - w, Place.top() - w, Place.width() + 2 * w, w), Colour);
  Painter.fillRect(QRect(Place.left() - w, Place.bottom() + 1, Place.width() + 2 * w, w), Colour);
  Painter.fillRect(QRect(Place.left() - w, Place.top(), w, Place.height()), Colour);
  Painter.fillRect(QRect(Place.right() + 1, Place.top(), w, Place.height()), Colour);
}

// A red disc with "!" in the top right corner of Box.
void PaintRefusedBadge(QPainter& Painter, const QRect& Box) {
  constexpr int Side = 14;
  // The disc juts out of Box by 4 pixels on the right and 2 at the top, which the cell's margins
  // leave room for.
  const QRect disc(Box.right() - Side + 1 + CellMargin, Box.top() - CellMargin / 2, Side, Side);
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, true);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(RefusedColour);
  Painter.drawEllipse(disc);
  Painter.setPen(Qt::white);
  QFont bold = Painter.font();
  bold.setBold(true);
  Painter.setFont(bold);
  Painter.drawText(disc, Qt::AlignCenter, QStringLiteral("!"));
  Painter.restore();
}

void PaintCross(QPainter& Painter, const QRect& Box) {
  Painter.setPen(QPen(RefusedColour, 2));
  Painter.drawLine(Box.topLeft(), Box.bottomRight());
  Painter.drawLine(Box.topRight(), Box.bottomLeft());
}

class FrameCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    QStyleOptionViewItem option = Option;
    initStyleOption(&option, Index);
    option.text.clear();
    option.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The style paints only the cell's panel with its selection; the picture and both lines of
    // text are painted by hand below.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, Painter, widget);

    const QRect cell = option.rect;
    const QSize frame = Index.data(FrameGridModel::SizeRole).toSize();
    const QImage thumbnail = Index.data(FrameGridModel::ThumbnailRole).value<QImage>();
    // Until the thumbnail is there its size is worked out from the frame's, so a mark's border is
    // already drawn at the right place.
    const QRect place =
        ThumbnailPlace(cell, thumbnail.isNull() ? ThumbnailSizeOf(frame) : thumbnail.size());
    Painter->save();
    // Nearest neighbour at any pixel ratio: each position of the frame stays one colour.
    Painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!Index.data(FrameGridModel::ErrorRole).toString().isEmpty()) {
      PaintCross(*Painter, ThumbnailBox(cell).adjusted(8, 8, -8, -8));
    } else if (!thumbnail.isNull()) {
      PaintCheckerboard(*Painter, place, ThumbnailSquare);
      Painter->drawImage(place, thumbnail);
    }
    const auto mark = static_cast<FrameMark>(Index.data(FrameGridModel::MarkRole).toInt());
    if (mark == FrameMark::Replaced) PaintBorder(*Painter, place, ReplacedColour);
    if (mark == FrameMark::Refused) {
      PaintBorder(*Painter, place, RefusedColour);
      PaintRefusedBadge(*Painter, ThumbnailBox(cell));
    }
    Painter->setPen(option.palette.color(
        option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int line = option.fontMetrics.height();
    // The two lines of text start 2 pixels below the square. sizeHint adds up the same distances,
    // so a change here must be made there too or the text leaves its cell.
    QRect text(cell.left(), ThumbnailBox(cell).bottom() + 1 + CellMargin / 2, cell.width(), line);
    Painter->drawText(text, Qt::AlignCenter, Index.data(Qt::DisplayRole).toString());
    text.translate(0, line);
    Painter->drawText(text, Qt::AlignCenter, SizeText(frame));
    Painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex&) const override {
    return QSize(CellWidth, CellMargin + ThumbnailSide + CellMargin / 2 +
                                2 * Option.fontMetrics.height() + CellMargin);
  }
};

}  // namespace

FrameGridModel::FrameGridModel(FrameStore& Frames, QObject* Parent)
    : QAbstractListModel(Parent), Store(Frames) {
  // Rows stays 0 until one of these signals arrives. A failed load is handled as the same file, so
  // the rows are adjusted to the store's count without a reset.
  connect(&Store, &FrameStore::Loaded, this, &FrameGridModel::Loaded);
  connect(&Store, &FrameStore::LoadFailed, this, [this] { Loaded(true); });
  connect(&Store, &FrameStore::ThumbnailChanged, this, &FrameGridModel::ThumbnailChanged);
}

int FrameGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : Rows;
}

QVariant FrameGridModel::data(const QModelIndex& Index, int Role) const {
  const SpriteSnapshot* file = Store.Snapshot();
  // Frames is indexed below without a check of its own, so Rows must not exceed the number of
  // frames in the snapshot.
  if (!Index.isValid() || file == nullptr || Index.row() >= Rows) return QVariant();
  const std::int32_t frame = Index.row();
  const SnapshotFrame& view = file->Frames[static_cast<std::size_t>(frame)];
  const QSize size(view.Width, view.Height);
  switch (Role) {
    case Qt::DisplayRole:
      return FrameNumber(frame);
    case Qt::ToolTipRole: {
      QString tip = QStringLiteral("Frame %1, %2").arg(FrameNumber(frame), SizeText(size));
      const QString error = Store.FrameError(frame);
      if (!error.isEmpty()) tip += QLatin1Char('\n') + error;
      QString markText;
      if (Marks && Marks(frame, markText) != FrameMark::None) tip += QLatin1Char('\n') + markText;
      return tip;
    }
    case ThumbnailRole:
      return Store.Thumbnail(frame);
    case SizeRole:
      return size;
    case MarkRole: {
      QString ignored;
      // The mark travels through the QVariant as an int, which the delegate casts back. An empty
      // MarkSource must not be called, since std::function throws then.
      return static_cast<int>(Marks ? Marks(frame, ignored) : FrameMark::None);
    }
    case ErrorRole:
      return Store.FrameError(frame);
    default:
      return QVariant();
  }
}

void FrameGridModel::SetMarks(MarkSource Source) {
  Marks = std::move(Source);
  MarksChanged();
}

void FrameGridModel::MarksChanged() {
  // Without a list of roles dataChanged stands for all of them. An empty model has no valid index
  // to name, hence the test.
  if (Rows > 0) emit dataChanged(index(0), index(Rows - 1));
}

void FrameGridModel::Loaded(bool SameFile) {
  const std::int32_t count = Store.FrameCount();
  if (!SameFile) {
    beginResetModel();
    Rows = count;
    endResetModel();
    return;
  }
  // Rows come and go at the end only, so that the view keeps its selection and its place.
  if (count > Rows) {
    // Qt wants the range announced before Rows changes, both ends included: going from 10 rows to
    // 12 inserts 10 to 11, and going from 10 to 7 removes 7 to 9.
    beginInsertRows(QModelIndex(), Rows, count - 1);
    Rows = count;
    endInsertRows();
  } else if (count < Rows) {
    beginRemoveRows(QModelIndex(), count, Rows - 1);
    Rows = count;
    endRemoveRows();
  }
  // The rows that stayed may hold other frames now, so all are drawn again.
  if (Rows > 0) emit dataChanged(index(0), index(Rows - 1));
}

void FrameGridModel::ThumbnailChanged(std::int32_t Frame) {
  if (Frame < Rows) emit dataChanged(index(Frame), index(Frame), {ThumbnailRole, ErrorRole});
}

FrameGrid::FrameGrid(FrameStore& Frames, QWidget* Parent)
    : QListView(Parent), Store(Frames), GridModel(Frames) {
  setObjectName(QStringLiteral("lstFrames"));
  // List mode by itself runs in a single column; flowing left to right with wrapping makes the
  // grid, and Adjust lays it out again when the width changes.
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  // Lets the view measure one cell for all, which holds as long as sizeHint does not depend on the
  // index.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setItemDelegate(new FrameCellDelegate(this));
  setModel(&GridModel);
  verticalScrollBar()->setSingleStep(
      itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).height() / 4);
  // Rows that come or go change what is in view without any scrolling or resizing, so they need a
  // report too.
  connect(&GridModel, &QAbstractItemModel::rowsInserted, this, &FrameGrid::ViewMoved);
  connect(&GridModel, &QAbstractItemModel::rowsRemoved, this, &FrameGrid::ViewMoved);
  connect(&GridModel, &QAbstractItemModel::modelReset, this, &FrameGrid::ViewMoved);
}

std::int32_t FrameGrid::SelectedFrame() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void FrameGrid::SelectFrame(std::int32_t Frame) {
  const QModelIndex index = GridModel.index(Frame);
  if (!index.isValid()) return;
  setCurrentIndex(index);
  scrollTo(index);
}

std::pair<std::int32_t, std::int32_t> FrameGrid::FramesInView() {
  const std::int32_t count = GridModel.rowCount();
  if (count == 0) return {0, -1};
  // The view lays out its items lazily; without this visualRect could still give the places from
  // before the last change.
  executeDelayedItemsLayout();
  const QRect area = viewport()->rect();
  // The cells' tops grow with their rows: the first cell that reaches into view, and the
  // first after it that lies below.
  const auto firstWhere = [&](std::int32_t From, auto Holds) {
    std::int32_t low = From;
    std::int32_t high = count;
    while (low < high) {
      const std::int32_t middle = low + (high - low) / 2;
      if (Holds(visualRect(GridModel.index(middle)))) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  };
  const std::int32_t first =
      firstWhere(0, [&](const QRect& Cell) { return Cell.bottom() >= area.top(); });
  const std::int32_t end =
      firstWhere(first, [&](const QRect& Cell) { return Cell.top() > area.bottom(); });
  return {first, end - 1};
}

QRect FrameGrid::ThumbnailRect(std::int32_t Frame) const {
  const QModelIndex index = GridModel.index(Frame);
  const QImage thumbnail = index.data(FrameGridModel::ThumbnailRole).value<QImage>();
  // A null thumbnail has the size 0 x 0 and so gives an empty rectangle, unlike in the delegate.
  return ThumbnailPlace(visualRect(index), thumbnail.size());
}

void FrameGrid::keyboardSearch(const QString& Search) {
  // Digits typed in quick succession make one number, as typed letters make a name elsewhere.
  if (!SinceTyped.isValid() || SinceTyped.elapsed() > QApplication::keyboardInputInterval()) {
    TypedNumber.clear();
  }
  // Restarted at each key, so the interval is measured between keys and not from the first digit.
  SinceTyped.start();
  for (const QChar c : Search) {
    if (!c.isDigit()) return;
  }
  TypedNumber += Search;
  bool number = false;
  const std::int32_t frame = TypedNumber.toInt(&number);
  // Each digit selects at once: with 200 frames, typing 1, 2, 5 goes to 1, 12 and 125. A further 0
  // makes 1250, which is no row, and the selection stays at 125.
  if (number && frame < GridModel.rowCount()) SelectFrame(frame);
}

void FrameGrid::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Plus || Event->key() == Qt::Key_Equal ||
      Event->key() == Qt::Key_Minus) {
    // An ignored key event goes on to the parent widget; the base class would take the character
    // for its keyboard search.
    Event->ignore();
    return;
  }
  QListView::keyPressEvent(Event);
}

void FrameGrid::resizeEvent(QResizeEvent* Event) {
  QListView::resizeEvent(Event);
  ViewMoved();
}

void FrameGrid::scrollContentsBy(int Dx, int Dy) {
  QListView::scrollContentsBy(Dx, Dy);
  ViewMoved();
}

void FrameGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QListView::currentChanged(Current, Previous);
  emit FrameSelected(Current.isValid() ? Current.row() : -1);
}

void FrameGrid::ViewMoved() {
  if (ReportPending) return;
  ReportPending = true;
  // A zero timer runs from the event loop, so the layout that FramesInView forces does not happen
  // inside a scroll or resize handler. With this as its context, the call is dropped if the grid
  // is destroyed first.
  QTimer::singleShot(0, this, &FrameGrid::ReportView);
}

void FrameGrid::ReportView() {
  // Cleared before the layout below, so that a move caused by that layout asks for a new report
  // instead of being lost.
  ReportPending = false;
  const auto [first, last] = FramesInView();
  Store.ShowFrames(first, last);
}

}  // namespace palimor
