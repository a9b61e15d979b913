// Lintaro's entry: shows message boxes as modal Qt dialogs and runs the editor window.
#include <QApplication>
#include <QMessageBox>

#include "form1.h"
#include "platform.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& request) {
    const QMessageBox::Icon icon = request.style == platform::kIconCritical
                                       ? QMessageBox::Critical
                                       : QMessageBox::Information;
    QString text = QString::fromUtf8(request.text.c_str());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(icon, QString::fromUtf8(request.title.c_str()), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  });

  Form1 form;
  // A tool window does not end the application by itself when closed.
  QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
  form.show();
  return app.exec();
}
