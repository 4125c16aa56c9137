/*
 * Builds a strip at the right end of the window's status line with two flat buttons. One opens the
 * working folder, whose path is shown with the home folder written "~" and elided to a width
 * scaled for the screen. The other opens the last workbook the form reports through
 * WorkbookWritten, and stays disabled until that signal first arrives. Both buttons go through
 * OpenPath, which hands a file URL to the replaceable Open function and shows a failure in the
 * form's ErrorBox.
 */
#include "gui/work_folder_bar.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QStyle>

#include "common/error.h"
#include "common/messages.h"
#include "gui/main_window.h"

namespace quarvel {
namespace {

// The widest the folder's text gets in the status line, at 96 dpi.
constexpr int kMaxFolderTextWidth = 220;

}  // namespace

TWorkFolderBar::TWorkFolderBar(TForm2& form, const QString& folder)
    : QWidget(&form),
      Open([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      form_(form),
      folder_(QDir::cleanPath(QDir(folder).absolutePath())) {
  setObjectName(QStringLiteral("WorkFolderBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  OpenFolderButton = new QToolButton(this);
  OpenFolderButton->setObjectName(QStringLiteral("OpenFolderButton"));
  OpenFolderButton->setAutoRaise(true);
  OpenFolderButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  OpenFolderButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  // The width cap follows the form's scale: at 1.5 the text gets at most 330 pixels.
  OpenFolderButton->setText(ShownFolder(folder_, QDir::homePath(), OpenFolderButton->fontMetrics(),
                                        static_cast<int>(kMaxFolderTextWidth * form.Scale())));
  OpenFolderButton->setToolTip(
      QString::fromUtf8(FormatText(msg::kWorkFolderTip, folder_.toUtf8().constData())) + u'\n' +
      tr("Click to open it in the file manager"));
  connect(OpenFolderButton, &QToolButton::clicked, this, [this] { OpenPath(folder_); });

  OpenWorkbookButton = new QToolButton(this);
  OpenWorkbookButton->setObjectName(QStringLiteral("OpenWorkbookButton"));
  OpenWorkbookButton->setAutoRaise(true);
  OpenWorkbookButton->setText(tr("Open workbook"));
  OpenWorkbookButton->setToolTip(tr("Open the last workbook written with the desktop's program"));
  OpenWorkbookButton->setEnabled(false);
  connect(OpenWorkbookButton, &QToolButton::clicked, this, [this] { OpenPath(lastWorkbook_); });
  connect(&form, &TForm2::WorkbookWritten, this, [this](const QString& path) {
    lastWorkbook_ = path;
    OpenWorkbookButton->setToolTip(tr("Open %1 with the desktop's program").arg(path));
    OpenWorkbookButton->setEnabled(true);
  });

  layout->addWidget(OpenFolderButton);
  layout->addWidget(OpenWorkbookButton);
  form.statusBar()->addPermanentWidget(this);
}

QString TWorkFolderBar::ShownFolder(const QString& folder, const QString& home,
                                    const QFontMetrics& font, int maxWidth) {
  QString shown = folder;
  const QString cleanHome = QDir::cleanPath(home);
  // The size test keeps a home of "/" from turning every path into "~…". The "/" suffix keeps
  // /home/u from matching /home/u2. For example, home /home/u and folder /home/u/data give
  // "~/data".
  if (cleanHome.size() > 1 && (shown == cleanHome || shown.startsWith(cleanHome + u'/'))) {
    shown = u'~' + shown.mid(cleanHome.size());
  }
  return font.elidedText(shown, Qt::ElideMiddle, maxWidth);
}

void TWorkFolderBar::OpenPath(const QString& path) {
  // Before any workbook has been written, the path is empty and a click does nothing.
  if (path.isEmpty()) return;
  // A failed open shows no message when ErrorBox is unset.
  if (!Open(QUrl::fromLocalFile(path)) && form_.ErrorBox) {
    form_.ErrorBox(QString::fromLatin1(msg::kApplicationTitle),
                   ErrorBoxText(QString::fromUtf8(
                       FormatText(msg::kCannotOpenWithDefaultProgram, path.toUtf8().constData()))));
  }
}

}  // namespace quarvel
