#pragma once

// The right end of the window's status line: the folder the window works in, which the user
// can open in the file manager, and the last workbook a Go wrote, which the user can open in
// the desktop's spreadsheet program.

#include <QString>
#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace quarvel {

class TForm2;

/// The working folder and the last workbook, each behind a button that opens it with the
/// desktop's default program; placed into the window's status line.
class TWorkFolderBar : public QWidget {
  Q_OBJECT

 public:
  /// Opens a file or folder with the desktop's default program; false when that failed.
  using TOpener = std::function<bool(const QUrl&)>;

  /// Adds itself to `form`'s status line; `folder` is the folder the window works in.
  TWorkFolderBar(TForm2& form, const QString& folder);

  /// The folder's text as shown: the home folder written "~", elided in the middle past
  /// `maxWidth` pixels.
  static QString ShownFolder(const QString& folder, const QString& home, const QFontMetrics& font,
                             int maxWidth);

  const QString& Folder() const { return folder_; }
  /// The last workbook written since the start; empty until then.
  const QString& LastWorkbook() const { return lastWorkbook_; }

  /// QDesktopServices by default.
  TOpener Open;
  QToolButton* OpenFolderButton = nullptr;
  QToolButton* OpenWorkbookButton = nullptr;

 private:
  void OpenPath(const QString& path);

  TForm2& form_;
  QString folder_;
  QString lastWorkbook_;
};

}  // namespace quarvel
