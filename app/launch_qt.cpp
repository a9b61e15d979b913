// Starts the Qt window: the folder dialog, message boxes over the window, and quitting.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include "form1.h"
#include "launch.h"
#include "messagebox.h"

namespace {

// Shows each box as a modal dialog over `window`. A box with no parent would
// be a top-level window of its own, and closing it could end the program.
void ShowBoxesOver(Form1* window) {
  platform::SetMessageBoxHandler([window = QPointer<Form1>(window)](
                                     const platform::MessageBoxRequest& request) {
    const QMessageBox::Icon icon = request.style == platform::kIconCritical
                                       ? QMessageBox::Critical
                                       : QMessageBox::Information;
    QString text = QString::fromUtf8(request.text.c_str());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(icon, QString::fromUtf8(request.title.c_str()), text, QMessageBox::Ok,
                    window.data());
    box.exec();
  });
}

// Qt's own words in its dialogs (a box's OK, the folder dialog's) in
// `language`, from Qt's catalogue of them where it has one.
void UseQtTexts(const texts::Language& language) {
  static QTranslator* translator = nullptr;
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  auto* qt = new QTranslator;
  if (qt->load(QStringLiteral("qtbase_") + QString::fromStdString(language.code()),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
    translator = qt;
  } else {
    delete qt;
  }
}

}  // namespace

std::optional<std::string> AskFolderWithDialog(const std::string& startIn, const std::string& title) {
  const QString folder = QFileDialog::getExistingDirectory(
      nullptr, QString::fromStdString(title), QFile::decodeName(startIn.c_str()));
  if (folder.isEmpty()) return std::nullopt;
  return QFile::encodeName(folder).toStdString();
}

std::unique_ptr<Form1> StartWindow(const LaunchRequest& request,
                                   const FolderQuestion& askFolder) {
  // Qt would quit when the last window it counts closes. It does not count a
  // tool window, so a closing message box could pass for the last one; only
  // the window's finishing ends the program (connected below).
  QApplication::setQuitOnLastWindowClosed(false);
  const texts::Language& language = LanguageOf(request);
  UseQtTexts(language);
  const std::optional<std::string> folder = FolderToOpen(request, askFolder);
  if (!folder) return nullptr;
  auto form = std::make_unique<Form1>(*folder, language);
  ShowBoxesOver(form.get());
  QObject::connect(form.get(), &QDialog::finished, qApp, &QApplication::quit);
  form->show();
  return form;
}
