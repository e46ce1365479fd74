#include "core/MainWindowController.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/Conversion.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"

namespace kastelmo {

void MainWindowController::reset() {
  state_.sourceChosen = false;
  state_.destChosen = false;
  state_.reduction = Reduction::None;
  // Setting the position from code raises no scroll notification: the label
  // keeps the "100" it was made with.
  state_.quality = kQualityMax;
}

void MainWindowController::updateConvertEnabled() { state_.convertEnabled = state_.sourceChosen && state_.destChosen; }

void MainWindowController::chooseSource(const std::string& pickedPath) {
  if (state_.converting) return;
  // OK or Cancel is not consulted: Cancel after an earlier pick inspects the
  // remembered file again.
  std::string size;
  if (!pickedPath.empty()) {
    state_.resultLine.clear();
    state_.sourcePath = pickedPath;
    size = texts::sizeText(lookupFileSize(pickedPath));
    // A read error ends the handler here: the source field and the cleared
    // result line stand, the information line and the flags keep their state.
    const DepthCategory category = depthCategory(readBitmapFile(pickedPath));
    switch (paletteFlagFor(category)) {
      case PaletteFlag::Set:
        state_.lastSourceHadPalette = true;
        break;
      case PaletteFlag::Clear:
        state_.lastSourceHadPalette = false;
        break;
      case PaletteFlag::Keep:
        break;
    }
    state_.sourceInfo = texts::depthCategoryText(category);
    state_.sourceChosen = true;
  }
  // Cancel at first use appends nothing (an empty size).
  state_.sourceInfo += size;
  updateConvertEnabled();
}

void MainWindowController::chooseDestination(const std::string& pickedName) {
  if (state_.converting) return;
  if (!pickedName.empty()) {
    // The dialog keeps the name as typed; the suffix is added here, every time.
    state_.destPath = pickedName + texts::kJpegSuffix;
    state_.resultLine.clear();
    state_.destChosen = true;
  }
  updateConvertEnabled();
}

ConversionOutcome runConversion(const ConversionRequest& request, const RowProgress* progress, HelperThreads* pool) {
  ConversionOutcome outcome;
  try {
    outcome.writtenBytes = convertBitmapToJpeg(request.source, request.dest, request.options, progress, pool);
  } catch (...) {
    outcome.error = std::current_exception();
  }
  return outcome;
}

ConversionRequest MainWindowController::beginConversion() {
  if (!state_.convertEnabled || state_.converting) throw std::logic_error("no conversion can start now");
  // Disabled for the run; a failure leaves it disabled until the next pick.
  state_.convertEnabled = false;
  state_.converting = true;
  ConversionRequest request{state_.sourcePath, state_.destPath, {}};
  request.options.reduction = state_.reduction.value_or(Reduction::None);
  request.options.grayscale = state_.grayscale;
  request.options.quality = state_.quality;
  return request;
}

void MainWindowController::finishConversion(const ConversionOutcome& outcome) {
  if (!state_.converting) throw std::logic_error("no conversion is running");
  state_.converting = false;
  if (outcome.error) {
    try {
      std::rethrow_exception(outcome.error);
    } catch (const Cancelled&) {
      // Stopped by the user: nothing was written, so the result line stays.
      state_.convertEnabled = true;
      return;
    }
  }
  state_.resultLine = texts::resultLine(outcome.writtenBytes, state_.quality);
  // The button stays disabled behind the completion box.
  state_.completionDue = true;
}

void MainWindowController::dismissCompletion() {
  if (!state_.completionDue) throw std::logic_error("no completion box is shown");
  state_.completionDue = false;
  state_.convertEnabled = true;
}

void MainWindowController::setGrayscale(bool checked) {
  if (state_.converting) return;
  state_.grayscale = checked;
  // The palette flag is read only now: a later source pick leaves the forced choice alone.
  state_.reduction = checked ? grayscaleReduction(state_.lastSourceHadPalette) : Reduction::None;
  state_.reductionEnabled = !checked;
}

void MainWindowController::setQuality(int position) {
  if (state_.converting) return;
  state_.quality = std::clamp(position, kQualityMin, kQualityMax);
  state_.qualityText = std::to_string(state_.quality);
}

void MainWindowController::setReduction(Reduction reduction) {
  // The locked group takes no choice.
  if (state_.reductionEnabled && !state_.converting) state_.reduction = reduction;
}

}  // namespace kastelmo
