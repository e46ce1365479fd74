#include "core/Converter.h"

#include <algorithm>
#include <string>

#include "core/Conversion.h"
#include "picture/BmpReader.h"
#include "picture/DepthCategory.h"
#include "picture/FileSize.h"

namespace kastelmo {

void Converter::FormCreate() {
  state_.SourceSelected = false;
  state_.DestSelected = false;
  state_.RadioGroup1ItemIndex = kReductionNone;
  // Setting the position from code raises no scroll notification: the label
  // keeps the "100" it was made with.
  state_.ScrollBar1Position = kQualityMax;
}

void Converter::enableRule() { state_.cmdConvertEnabled = state_.SourceSelected && state_.DestSelected; }

void Converter::Button1Click() {
  // OK or Cancel is not consulted: Cancel after an earlier pick inspects the
  // remembered file again.
  const std::string fileName = dialogs_.executeSourceDialog();
  std::string size;
  if (!fileName.empty()) {
    state_.Label6Caption.clear();
    state_.Edit1Text = fileName;
    size = sizeText(lookupFileSize(fileName));
    // A read error ends the handler here: the source field and the cleared
    // result line stand, the information line and the flags keep their state.
    const Picture picture = readBitmapFile(fileName);
    const DepthCategory category = depthCategory(picture);
    switch (paletteFlagFor(category)) {
      case PaletteFlag::Set:
        state_.LowBitSource = true;
        break;
      case PaletteFlag::Clear:
        state_.LowBitSource = false;
        break;
      case PaletteFlag::Keep:
        break;
    }
    state_.Label1Caption = depthCategoryText(category);
    state_.SourceSelected = true;
  }
  state_.Label1Caption += size;
  enableRule();
}

void Converter::Button2Click() {
  const std::string fileName = dialogs_.executeDestDialog();
  if (!fileName.empty()) {
    // The dialog keeps the name as typed; the suffix is added here, every time.
    state_.Edit2Text = fileName + texts::kJpegSuffix;
    state_.Label6Caption.clear();
    state_.DestSelected = true;
  }
  enableRule();
}

void Converter::cmdConvertClick() {
  // Disabled for the run; a failure leaves it disabled until the next pick.
  state_.cmdConvertEnabled = false;
  ConversionOptions options;
  options.reductionIndex = state_.RadioGroup1ItemIndex;
  options.grayscale = state_.chkGrayScaleChecked;
  options.quality = state_.ScrollBar1Position;
  convertBitmapToJpeg(state_.Edit1Text, state_.Edit2Text, options);
  state_.Label6Caption = resultLine(lookupFileSize(state_.Edit2Text), state_.ScrollBar1Position);
  dialogs_.showCompletionBox(texts::kCompletion);
  state_.cmdConvertEnabled = true;
}

void Converter::chkGrayScaleClick() {
  if (state_.chkGrayScaleChecked) {
    // The palette flag is read only now: a later source pick leaves the forced choice alone.
    state_.RadioGroup1ItemIndex = state_.LowBitSource ? kReduction8Bit : kReduction24Bit;
    state_.RadioGroup1Enabled = false;
  } else {
    state_.RadioGroup1ItemIndex = kReductionNone;
    state_.RadioGroup1Enabled = true;
  }
}

void Converter::ScrollBar1Scroll(int position) {
  state_.ScrollBar1Position = std::clamp(position, kQualityMin, kQualityMax);
  state_.Label5Caption = std::to_string(state_.ScrollBar1Position);
}

}  // namespace kastelmo
