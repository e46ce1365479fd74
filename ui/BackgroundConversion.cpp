#include "ui/BackgroundConversion.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <utility>

#include "base/HelperThreads.h"
#include "base/Progress.h"
#include "core/Conversion.h"
#include "core/Texts.h"

namespace kastelmo {

namespace {
// How often the progress box takes the rows done from the worker.
constexpr std::chrono::milliseconds kProgressInterval{100};

QString u8(const char* text) { return QString::fromUtf8(text); }
}  // namespace

BackgroundConversion::BackgroundConversion(ConversionRequest request, QWidget* window)
    : window_(window), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (!box_) showProgressBox();
    updateProgressBox();
  });
  timer_->start(kProgressDelay);

  worker_ = std::jthread([this, request = std::move(request)](std::stop_token stop) {
    const RowProgress progress{stop, [this](std::int64_t done, std::int64_t total) {
                                 rowsTotal_.store(total, std::memory_order_relaxed);
                                 rowsDone_.store(done, std::memory_order_relaxed);
                               }};
    // The window's one conversion has every processor: a large picture's
    // strips on threads of the pool's, started when it posts them.
    HelperThreads pool(availableProcessors());
    const ConversionOutcome outcome = runConversion(request, &progress, &pool);
    outcome_ = outcome;
    workerDone_.set_value();
    // Back to the window's thread; dropped if this object is gone or has
    // ended by then.
    QMetaObject::invokeMethod(
        this, [this, outcome] { finish(outcome); }, Qt::QueuedConnection);
  });
}

BackgroundConversion::~BackgroundConversion() { stopAndWait(); }

bool BackgroundConversion::endIfDoneWithin(std::chrono::milliseconds time) {
  if (workerDoneSoon_.wait_for(time) != std::future_status::ready) return false;
  finish(outcome_);
  return true;
}

void BackgroundConversion::stopAndWait() {
  finished_ = true;
  timer_->stop();
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  closeProgressBox();
}

void BackgroundConversion::closeProgressBox() {
  if (!box_) return;
  box_->hide();
  box_->deleteLater();
  box_ = nullptr;
}

void BackgroundConversion::showProgressBox() {
  // Not modal: the window's controls are locked anyway, and its close button
  // still stops the conversion.
  box_ = new QProgressDialog(window_);
  box_->setObjectName(QStringLiteral("progressBox"));
  box_->setWindowTitle(u8(texts::kProgressTitle));
  box_->setLabelText(u8(texts::kProgressLabel));
  auto* bar = new QProgressBar(box_);
  bar->setObjectName(QStringLiteral("progressBar"));
  bar->setAccessibleName(u8(texts::accessible::kProgressBar));
  bar->setAccessibleDescription(u8(texts::accessible::kProgressBarDescription));
  box_->setBar(bar);
  auto* cancel = new QPushButton(u8(texts::kProgressCancel), box_);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAccessibleName(u8(texts::kProgressCancel));
  cancel->setAccessibleDescription(u8(texts::accessible::kProgressCancelDescription));
  box_->setCancelButton(cancel);
  // The box shows and hides when this object says so, not by its own timing.
  box_->setAutoReset(false);
  box_->setAutoClose(false);
  box_->setMinimumDuration(0);
  box_->setRange(0, 0);  // a busy bar until the first row is done
  connect(box_, &QProgressDialog::canceled, this, [this] { worker_.request_stop(); });
  box_->show();
  timer_->setSingleShot(false);
  timer_->start(kProgressInterval);
}

void BackgroundConversion::updateProgressBox() {
  if (!box_ || worker_.get_stop_token().stop_requested()) return;
  const std::int64_t total = rowsTotal_.load(std::memory_order_relaxed);
  if (total <= 0) return;
  // A picture's rows fit an int (the height is a 32-bit field).
  const int maximum = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
  const int done = static_cast<int>(std::min<std::int64_t>(rowsDone_.load(std::memory_order_relaxed), maximum));
  if (box_->maximum() != maximum) box_->setRange(0, maximum);
  box_->setValue(done);
}

void BackgroundConversion::finish(const ConversionOutcome& outcome) {
  if (finished_) return;
  finished_ = true;
  timer_->stop();
  worker_.join();
  // Gone before the completion or error box comes up.
  closeProgressBox();
  emit ended(outcome);
}

}  // namespace kastelmo
