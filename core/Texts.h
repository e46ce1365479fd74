#pragma once

// Every fixed text the program shows: the main window, the about box, the
// file dialogs, the preview, the message boxes, the source information line,
// the result line and the error messages. The product name and version come
// from the version record (resources/Version.h), not from here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "picture/DepthCategory.h"

namespace kastelmo::texts {

// The main window.
inline constexpr const char* kSourceCaption = "変換元ビットマップファイル (BMP)";
inline constexpr const char* kDestCaption = "変換後JPEGファイル";
inline constexpr const char* kQualityHint = "圧縮率が低いほどファイルサイズが小さくなります。";
inline constexpr const char* kSourcePrompt = "変換するビットマップファイルを選択してください";
inline constexpr const char* kDestPrompt = "変換先のファイル名を選択してください";
inline constexpr const char* kBrowseButton = "...";
inline constexpr const char* kConvertButton = "変換";
inline constexpr const char* kAboutButton = "バージョン情報";
inline constexpr const char* kQualityGroup = "圧縮率 (1 - 100)";
inline constexpr const char* kGrayscaleCheck = "グレースケールに変換する";
inline constexpr const char* kReductionGroup = "減色";
// The colour reduction choices, in the order of core/Reduction.h.
inline constexpr const char* kReductionNone = "なし";
inline constexpr const char* kReduction1Bit = "1 ビット";
inline constexpr const char* kReduction4Bit = "4 ビット";
inline constexpr const char* kReduction8Bit = "8 ビット";
inline constexpr const char* kReduction15Bit = "15 ビット";
inline constexpr const char* kReduction16Bit = "16 ビット";
inline constexpr const char* kReduction24Bit = "24 ビット";
inline constexpr const char* kReduction32Bit = "32 ビット";

// The about box's button.
inline constexpr const char* kOkButton = "OK";

// The completion box.
inline constexpr const char* kCompletion = "変換が完了しました";

// The progress box of a conversion that takes a while.
inline constexpr const char* kProgressTitle = "変換中...";
inline constexpr const char* kProgressLabel = "JPEG ファイルに変換しています...";
inline constexpr const char* kProgressCancel = "キャンセル";

// What assistive technology (a screen reader) says for each control: its name
// and, where the caption alone does not tell what it is for, a description.
namespace accessible {
inline constexpr const char* kSourceInfo = "変換元ファイルの情報";
inline constexpr const char* kSourceInfoDescription = "選択したビットマップファイルの色数とファイルサイズです";
inline constexpr const char* kResult = "直前の変換結果";
inline constexpr const char* kResultDescription = "直前に変換した JPEG ファイルのサイズと圧縮率です";
inline constexpr const char* kSourcePath = "変換元ファイルのパス";
inline constexpr const char* kSourcePathDescription = "変換するビットマップファイルです (読み取り専用)";
inline constexpr const char* kDestPath = "変換先ファイルのパス";
inline constexpr const char* kDestPathDescription = "変換後の JPEG ファイルです (読み取り専用)";
inline constexpr const char* kChooseSource = "変換元ファイルを選択";
inline constexpr const char* kChooseSourceDescription = "変換するビットマップファイルを選ぶダイアログを開きます";
inline constexpr const char* kChooseDest = "変換先ファイルを選択";
inline constexpr const char* kChooseDestDescription = "変換先の JPEG ファイル名を選ぶダイアログを開きます";
inline constexpr const char* kConvertDescription = "選択したビットマップファイルを JPEG ファイルに変換します";
inline constexpr const char* kQualityValue = "圧縮率の値";
inline constexpr const char* kQualityBar = "圧縮率";
inline constexpr const char* kQualityBarDescription = "1 から 100 まで。低いほどファイルサイズが小さくなります";
inline constexpr const char* kReductionDescription = "変換前に減らす色数です";
inline constexpr const char* kAboutDescription = "製品名とバージョンを表示します";
inline constexpr const char* kAboutTitle = "製品名とバージョン";
inline constexpr const char* kAboutIcon = "アプリケーションのアイコン";
inline constexpr const char* kAboutNotice = "著作権表示";
inline constexpr const char* kAboutUrl = "Web サイトのアドレス";
inline constexpr const char* kAboutOkDescription = "バージョン情報を閉じます";
inline constexpr const char* kProgressBar = "変換の進み具合";
inline constexpr const char* kProgressBarDescription = "変換の済んだ行数です";
inline constexpr const char* kProgressCancelDescription = "変換を中止します。変換先のファイルは書き込まれません";
}  // namespace accessible

// The destination's name is the chosen one with this appended, every time.
inline constexpr const char* kJpegSuffix = ".jpg";

// The file dialogs' filters, as their type boxes show them.
inline constexpr const char* kSourceFilter = "ビットマップ (*.bmp)";
inline constexpr const char* kDestFilter = "JPEG イメージファイル(*.jpg;*.jpeg)";

// The source dialog's preview pane and the preview window.
inline constexpr const char* kPreviewNoPicture = "画像:";
inline constexpr const char* kPreviewEmptyFrame = "(なし)";
inline constexpr const char* kPreviewHint = "プレビュー";
inline constexpr const char* kPreviewWindowTitle = "プレビュー";
// The preview caption for a picture: " (640x480)".
std::string previewCaption(std::int32_t width, std::int32_t height);

// The file dialogs' list, the same under every locale: the type of a folder
// and of the file system's root (a file's type is its kind's Japanese name).
inline constexpr const char* kFileTypeFolder = "ファイル フォルダ";
inline constexpr const char* kFileTypeDrive = "ドライブ";

// The about box: "Kastelmo のバージョン情報", "Kastelmo  (version 1.03)", the
// notice, and the web address after "URL:".
std::string aboutBoxTitle();
std::string aboutProductLine();
std::string aboutNotice();
std::string aboutUrlLine();

// The source information line: the depth category's text, then the file's
// size, e.g. "24 ビットのビットマップファイルです(70312KB)".
std::string depthCategoryText(DepthCategory category);
std::string sizeText(std::int64_t bytes);
std::string sourceInfoLine(DepthCategory category, std::int64_t bytes);

// A size in whole kilobytes (rounded toward zero), in decimal without separators.
std::string kilobytesText(std::int64_t bytes);

// The result line: "(直前変換後のサイズ：10KB／圧縮率：75)".
std::string resultLine(std::int64_t writtenBytes, int quality);

// The message of an error, e.g. "ファイル /tmp/a.bmp は開けません".
std::string errorMessage(const Error& error);
std::string errorMessage(ErrorKind kind, const std::string& path = {}, int code = 0);

// The text the error box shows for a message: a full stop is appended when
// the message is not empty and its last character sorts after '.'.
std::string errorBoxText(const std::string& message);

// The batch window: files and folders dropped on the main window, converted
// together with the main window's settings.
inline constexpr const char* kBatchWindowTitle = "まとめて変換";
inline constexpr const char* kBatchSourcesCaption = "変換するビットマップファイル";
inline constexpr const char* kBatchColumnFile = "ファイル";
inline constexpr const char* kBatchColumnInfo = "情報";
inline constexpr const char* kBatchColumnResult = "結果";
inline constexpr const char* kBatchReading = "読み込み中...";
inline constexpr const char* kBatchNoBitmaps = "変換できるビットマップファイルがありません";
inline constexpr const char* kBatchSubfolders = "サブフォルダのビットマップファイルも変換する";
inline constexpr const char* kBatchPlacementGroup = "変換後JPEGファイルの保存先";
inline constexpr const char* kBatchBesideSource = "変換元と同じフォルダ";
inline constexpr const char* kBatchIntoFolder = "次のフォルダ (サブフォルダの構成はそのまま):";
inline constexpr const char* kBatchFolderPrompt = "保存先のフォルダを選択してください";
inline constexpr const char* kBatchFolderDialogTitle = "保存先のフォルダを選択してください";
inline constexpr const char* kBatchExistingGroup = "同じ名前のJPEGファイルがあるとき";
inline constexpr const char* kBatchSkipExisting = "変換しない";
inline constexpr const char* kBatchReplaceExisting = "置き換える";
inline constexpr const char* kBatchSettingsGroup = "変換の設定 (メインウィンドウから)";
inline constexpr const char* kBatchStartButton = "変換開始";
inline constexpr const char* kBatchStopButton = "中止";
inline constexpr const char* kBatchOpenFolderButton = "保存先フォルダを開く";
inline constexpr const char* kBatchCloseButton = "閉じる";
inline constexpr const char* kBatchFailuresCaption = "変換できなかったファイル:";
// What the list says a run did with a source.
inline constexpr const char* kBatchConverting = "変換中...";
inline constexpr const char* kBatchSkippedExisting = "JPEGファイルがあるため変換しませんでした";
inline constexpr const char* kBatchUnreadable = "読み込めないため変換しませんでした";
inline constexpr const char* kBatchRefusedIsSource = "変換後のファイルが変換元のファイルと同じため変換しませんでした";
inline constexpr const char* kBatchStoppedHere = "中止しました";
inline constexpr const char* kBatchStopping = "中止しています...";
inline constexpr const char* kBatchStopped = "変換を中止しました";
inline constexpr const char* kBatchFinished = "変換が完了しました";
// The reduction shown with grayscale on: each source gets 8 or 24 bits as its own depth says.
inline constexpr const char* kBatchReductionFollowsSource = "変換元に合わせる";
inline constexpr const char* kBatchGrayscaleOn = "する";
inline constexpr const char* kBatchGrayscaleOff = "しない";
// Accessible descriptions of the controls whose caption does not say it all.
inline constexpr const char* kBatchSourcesDescription = "ファイルごとに情報と変換の結果を表示します";
inline constexpr const char* kBatchFolderDescription = "変換後JPEGファイルを保存するフォルダ";
inline constexpr const char* kBatchChooseFolderDescription = "保存先のフォルダを選択します";
inline constexpr const char* kBatchProgressDescription = "変換の進み具合";
inline constexpr const char* kBatchStopDescription = "変換中のファイルを残さずに変換を中止します";
// The accessible name of the batch window's summary line, before the line itself.
inline constexpr const char* kBatchSummaryName = "変換の結果";

// "減色：8 ビット　グレースケール：しない　圧縮率：75".
std::string batchSettingsLine(const char* reduction, bool grayscale, int quality);
// "12 / 20 ファイル　3.5 MB/秒　残り 0:42"; the time left is left out while unknown.
std::string batchProgressLine(std::size_t filesDone, std::size_t files, double bytesPerSecond,
                              const double* secondsLeft);
// "変換 18　スキップ 1　失敗 1" with " 未変換 2" when a stop left some.
std::string batchCountsLine(std::size_t converted, std::size_t skipped, std::size_t failed, std::size_t notConverted);
// "変換しました (12KB)".
std::string batchConvertedText(std::int64_t writtenBytes);
// "a.bmp と変換後のファイルが同じため変換しませんでした".
std::string batchRefusedTakenText(const std::string& otherSource);
// "(3 個のファイル)".
std::string batchSourceCountText(std::size_t count);

// The window program started without a graphical display: its one line on
// standard error. In English, as the command line's usage messages are: it
// goes to a terminal, often one that has no Japanese font (a text console, a
// remote shell). |tried|: each variable the window looked at and its value,
// empty when unset; "kastelmo: the window needs a graphical display, but
// DISPLAY=:9 cannot be reached and WAYLAND_DISPLAY is unset; kastelmo-convert
// converts without one".
std::string noDisplayMessage(const std::vector<std::pair<std::string, std::string>>& tried);

}  // namespace kastelmo::texts
