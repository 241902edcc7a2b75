// FrameGrid: the frames window's grid of every frame of the sprite file as a thumbnail with its
// number and size, over a FrameStore. Arrows, Home/End and Page Up/Down move the selection;
// typing a number goes to that frame. It tells the store which frames are in view, so that
// those are decoded first.
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QString>
#include <cstdint>
#include <functional>

namespace palimor {

class FrameStore;

// What the grid marks on a frame's thumbnail from the plan of an import.
enum class FrameMark { None, Replaced, Refused };

// The frames of the store as rows; Qt::DisplayRole is the frame's number as the bitmaps'
// names give it ("007"), Qt::ToolTipRole its size, error report or mark.
class FrameGridModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum FrameRole { ThumbnailRole = Qt::UserRole, SizeRole, MarkRole, ErrorRole };

  explicit FrameGridModel(FrameStore& Frames, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

  // Where the marks come from: the mark of a frame and its text (the error of a refused file).
  using MarkSource = std::function<FrameMark(std::int32_t Frame, QString& Text)>;
  void SetMarks(MarkSource Source);
  // The marks changed: every row is drawn again.
  void MarksChanged();

 private:
  void Loaded(bool SameFile);
  void ThumbnailChanged(std::int32_t Frame);

  FrameStore& Store;
  std::int32_t Rows = 0;
  MarkSource Marks;
};

class FrameGrid : public QListView {
  Q_OBJECT

 public:
  FrameGrid(FrameStore& Frames, QWidget* Parent = nullptr);

  FrameGridModel& Model() { return GridModel; }
  // The selected frame, -1 for none; SelectFrame selects one and scrolls it into view.
  std::int32_t SelectedFrame() const;
  void SelectFrame(std::int32_t Frame);
  // The frames in view, First to Last (Last below First when none).
  std::pair<std::int32_t, std::int32_t> FramesInView();
  // Where frame Frame's thumbnail is drawn in the viewport.
  QRect ThumbnailRect(std::int32_t Frame) const;

  void keyboardSearch(const QString& Search) override;

 signals:
  void FrameSelected(std::int32_t Frame);

 protected:
  // "+", "=" and "-" are left to the window, which zooms the large view.
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

 private:
  // Tells the store the frames in view, once the events at hand have run.
  void ViewMoved();
  void ReportView();

  FrameStore& Store;
  FrameGridModel GridModel;
  bool ReportPending = false;
  QString TypedNumber;
  QElapsedTimer SinceTyped;
};

}  // namespace palimor
