#include <QApplication>

#include "common/messages.h"
#include "gui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(quarvel::msg::kApplicationTitle));
  quarvel::TForm2 form;
  form.show();
  return app.exec();
}
