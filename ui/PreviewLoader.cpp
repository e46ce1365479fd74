/*
 * Reads a picture's headers on the calling thread, then either reports the outcome at once or
 * leaves the pass over the file to a worker whose result comes back through the event loop.
 */
#include "ui/PreviewLoader.h"

#include <QMetaObject>
#include <utility>

namespace kastelmo {

PreviewLoader::~PreviewLoader() { cancel(); }

void PreviewLoader::cancel() {
  // Outdates a result that a finished worker has already queued: stopping the thread cannot take
  // that back, but its turn no longer matches.
  ++turn_;
  pending_ = false;
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

bool PreviewLoader::load(const std::string& path, Done done) {
  cancel();
  std::optional<PreviewImage> image = PreviewImage::load(path);
  if (!image || image->preparationBytes() <= kAtOnceBytes) {
    done(std::move(image));
    return true;
  }
  pending_ = true;
  worker_ = std::jthread(
      [this, image = std::move(*image), done = std::move(done), turn = turn_](std::stop_token stop) mutable {
        if (!image.prepare(stop)) return;  // stopped: a newer load or cancel() forgot it
        QMetaObject::invokeMethod(
            &receiver_,
            [this, image = std::move(image), done = std::move(done), turn]() mutable {
              if (turn != turn_) return;  // forgotten meanwhile
              pending_ = false;
              done(std::move(image));
            },
            Qt::QueuedConnection);
      });
  return false;
}

}  // namespace kastelmo
