// Reads lintaro's arguments, answers --help and --version, and starts the window.
#include "launch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <cstdio>
#include <string_view>
#include <utility>

#include "form1.h"
#include "platform.h"

#ifndef LINTARO_VERSION
#define LINTARO_VERSION "unknown"
#endif

namespace {

const char kUsageLine[] = "usage: lintaro [GAME-FOLDER] | --ask-folder | --help | --version";

const char kHelp[] =
    "usage: lintaro [GAME-FOLDER]\n"
    "       lintaro --ask-folder\n"
    "       lintaro --help\n"
    "       lintaro --version\n"
    "\n"
    "Opens the Lintaro window, which chooses the buttons of Red Alert 2's\n"
    "Advanced Command Bar. \"Save >>\" writes ui.ini and \"Reset to Default\"\n"
    "deletes it, in GAME-FOLDER, or in the working directory when none is given.\n"
    "\n"
    "  --ask-folder  ask for the game folder with a folder dialog first;\n"
    "                cancelling it ends Lintaro\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n";

LaunchRequest Refused(std::string error) {
  LaunchRequest request;
  request.action = LaunchRequest::Action::UsageError;
  request.error = std::move(error);
  return request;
}

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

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

}  // namespace

LaunchRequest ParseLaunchArguments(const std::vector<std::string>& arguments) {
  LaunchRequest request;
  bool askFolder = false;
  bool haveFolder = false;
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      request.action = LaunchRequest::Action::PrintHelp;
      return request;
    }
    if (argument == "--version") {
      request.action = LaunchRequest::Action::PrintVersion;
      return request;
    }
    if (argument == "--ask-folder") {
      askFolder = true;
    } else if (!argument.empty() && argument[0] == '-') {
      return Refused("unknown option " + argument);
    } else if (argument.empty()) {
      return Refused("the game folder is empty");
    } else if (haveFolder) {
      return Refused("more than one game folder");
    } else {
      request.folder = argument;
      haveFolder = true;
    }
  }
  if (askFolder && haveFolder) return Refused("--ask-folder takes no game folder");
  if (askFolder) request.action = LaunchRequest::Action::AskFolder;
  return request;
}

int AnswerOnTerminal(const LaunchRequest& request) {
  switch (request.action) {
    case LaunchRequest::Action::PrintHelp:
      Write(stdout, kHelp);
      return 0;
    case LaunchRequest::Action::PrintVersion:
      Write(stdout, "lintaro " LINTARO_VERSION "\n");
      return 0;
    default:
      Write(stderr, "lintaro: " + request.error + " (" + kUsageLine + ")\n");
      return 2;
  }
}

std::optional<std::string> AskFolderWithDialog() {
  const QString folder = QFileDialog::getExistingDirectory(
      nullptr, QStringLiteral("Choose the Red Alert 2 folder"), QDir::currentPath());
  if (folder.isEmpty()) return std::nullopt;
  return QFile::encodeName(folder).toStdString();
}

std::unique_ptr<Form1> StartWindow(const LaunchRequest& request,
                                   const FolderQuestion& askFolder) {
  // Qt would quit when the last window it counts closes. It does not count a
  // tool window, so a closing message box could pass for the last one; only
  // the window's finishing ends the program (connected below).
  QApplication::setQuitOnLastWindowClosed(false);
  std::string folder = request.folder;
  if (request.action == LaunchRequest::Action::AskFolder) {
    const std::optional<std::string> chosen = askFolder();
    if (!chosen) return nullptr;
    folder = *chosen;
  }
  auto form = std::make_unique<Form1>(folder);
  ShowBoxesOver(form.get());
  QObject::connect(form.get(), &QDialog::finished, qApp, &QApplication::quit);
  form->show();
  return form;
}
