// The source dialog's preview on one file, timed and measured: how long the
// window's thread is held, how long until the picture shows in the pane, and
// the memory it takes; then, the picture shown, how long opening the preview
// window (the magnifier) takes. One line of key=value pairs.
//
//   preview_bench PATH

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/PreviewPane.h"
#include "ui/PreviewWindow.h"

namespace {

// A "VmRSS:"-style field of /proc/self/status, in MiB.
double statusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return -1;
}

// Sets the peak resident memory back to the present (Linux: clear_refs 5).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: preview_bench PATH\n");
    return 2;
  }
  kastelmo::PreviewPane pane;
  pane.show();
  QApplication::processEvents();

  const double before = statusMiB("VmRSS");
  resetPeak();
  QElapsedTimer clock;
  clock.start();
  pane.showFile(QString::fromLocal8Bit(argv[1]));
  const double returned = clock.nsecsElapsed() / 1e9;
  // The event loop runs on until the picture is loaded and drawn; the
  // longest time between two of its turns is the longest the window did not
  // answer.
  double longest = returned;
  double last = returned;
  while (!pane.image() && clock.elapsed() < 60000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double now = clock.nsecsElapsed() / 1e9;
    longest = std::max(longest, now - last);
    last = now;
  }
  const double shown = clock.nsecsElapsed() / 1e9;
  const double peak = statusMiB("VmHWM");
  if (!pane.image()) {
    std::fprintf(stderr, "nothing loaded\n");
    return 1;
  }

  clock.restart();
  { kastelmo::PreviewWindow magnifier(*pane.image(), &pane); }
  const double magnifier = clock.nsecsElapsed() / 1e9;
  std::printf("held_s=%.4f shown_s=%.4f magnifier_s=%.4f before_mib=%.1f peak_mib=%.1f growth_mib=%.1f\n", longest,
              shown, magnifier, before, peak, peak - before);
  return 0;
}
