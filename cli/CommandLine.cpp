#include "cli/CommandLine.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <stdexcept>

#include "cli/CoreCalls.h"
#include "cli/Messages.h"
#include "cli/StandardStreams.h"
#include "resources/Version.h"

namespace kastelmo::cli {

namespace {

constexpr const char* kDescription =
    "Convert Windows bitmaps (BMP) into JPEG files, byte for byte as the Kastelmo window does: read\n"
    "the bitmap, apply the colour reduction, encode at the quality, write the file.\n"
    "\n"
    "With SOURCE DEST, one file is written to DEST exactly as named ('-': standard output) and the\n"
    "result line is printed. With -o DIR, each SOURCE becomes DIR/NAME.jpg, NAME being its file name\n"
    "less a final .bmp (in any case); several files are converted at once, and one line per converted\n"
    "file is printed (with --json one JSON object per source, in the order given). A SOURCE that is a\n"
    "folder gives the bitmaps in it (names ending in .bmp, in any case), with -R those of its subfolders\n"
    "too (links to folders are not followed); with -o DIR their JPEGs go below DIR/FOLDER, the\n"
    "subfolders kept, and without -o each JPEG is written beside its bitmap. A SOURCE of '-' is read\n"
    "from standard input. An existing JPEG is replaced only once the new one is complete; a JPEG that\n"
    "would replace a source, or that two sources would both write, is refused.\n";

constexpr const char* kFooter =
    "Exit status:\n"
    "  0  every source was converted (or skipped with --no-clobber or --update)\n"
    "  1  a source failed or a folder could not be read (the others were still converted), or\n"
    "     standard output could not be written\n"
    "  2  a usage error: nothing was converted\n"
    "\n"
    "Examples:\n"
    "  $ kastelmo-convert -q 75 scan.bmp scan.jpg\n"
    "  $ kastelmo-convert -j 4 -o jpeg/ scans/*.bmp\n"
    "  $ kastelmo-convert -R -o jpeg/ scans/            (jpeg/scans/2024/p001.jpg ...)\n"
    "  $ kastelmo-convert -R -u -p scans/               (beside each bitmap, only what changed)\n"
    "  $ find archive -name '*.bmp' -print0 | kastelmo-convert -0 --files-from - --json -o jpeg/\n"
    "  $ kastelmo-convert - - <scan.bmp >scan.jpg\n"
    "  $ kastelmo-convert --info scans/*.bmp\n";

// The help as GNU programs write it: the forms first, options as
// "-q, --quality N", long-only ones indented past the short column.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(26); }

  std::string make_usage(const CLI::App*, std::string) const override {
    const std::string name = kProgramName;
    return "Usage: " + name + " [OPTIONS] SOURCE DEST\n" +               //
           "  or:  " + name + " [OPTIONS] -o DIR SOURCE...\n" +          //
           "  or:  " + name + " [OPTIONS] -o DIR --files-from LIST\n" +  //
           "  or:  " + name + " [OPTIONS] [-R] FOLDER...\n" +            //
           "  or:  " + name + " --info SOURCE...\n\n";
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    return make_usage(app, name) + app->get_description() + make_groups(app, mode) + make_footer(app);
  }

  std::string make_option_name(const CLI::Option* option, bool) const override {
    std::string text;
    for (const auto& s : option->get_snames()) text += (text.empty() ? "-" : ", -") + s;
    if (text.empty()) text = "   ";  // line up with "-x, "
    for (const auto& l : option->get_lnames()) text += (text == "   " ? " --" : ", --") + l;
    for (const auto& f : option->get_fnames()) {
      if (option->check_lname(f)) continue;
      text += ", --" + f;  // --no-progress
    }
    return text;
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
};

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string reductionWords() {
  std::string words;
  for (const auto& choice : kReductions) {
    if (!words.empty()) words += ", ";
    words += choice.word;
  }
  return words;
}

// A broken rule of the forms; parseCommandLine reports it as a usage error.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the options said, before the form is known.
struct Given {
  CommandLine line;
  std::string reduceWord = "none";
  bool info = false;
  bool noClobber = false;
  bool update = false;
  bool progress = false;
  std::string preserve;
  std::vector<std::string> paths;  // SOURCE... [DEST]
};

// Declares every option of kastelmo-convert on |app|, each with the place in
// |given| that takes its value, and how options exclude or need each other.
void declareOptions(CLI::App& app, Given& given) {
  CommandLine& line = given.line;
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  // An option given again replaces its value, as in GNU programs.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  app.add_option("-q,--quality", line.conversion.quality, "JPEG quality, 1 to 100 (default 100)")
      ->option_text("N")
      ->check(CLI::Range(1, 100));
  std::vector<std::string> words;
  for (const auto& choice : kReductions) words.emplace_back(choice.word);
  app.add_option("-r,--reduce", given.reduceWord, "colour reduction: " + reductionWords() + " bits (default none)")
      ->option_text("BITS")
      ->check(CLI::IsMember(words));
  app.add_flag("-g,--grayscale", line.conversion.grayscale,
               "grayscale; reduces to 8 bits after a 1-, 4- or 8-bit source, else to 24");
  app.add_option("-o,--output-dir", line.outputDir, "write each SOURCE's JPEG into DIR, made when missing")
      ->option_text("DIR");
  auto* filesFrom =
      app.add_option("--files-from", line.filesFrom, "read the sources from LIST, one per line ('-': standard input)")
          ->option_text("LIST");
  app.add_flag("-0", line.nulSeparated, "LIST's names end with a NUL character (as find -print0 writes them)")
      ->needs(filesFrom);
  auto* noClobber = app.add_flag("-n,--no-clobber", given.noClobber, "skip a source whose JPEG exists");
  app.add_flag("-u,--update", given.update, "convert only where the JPEG is missing or older than its source")
      ->excludes(noClobber);
  app.add_flag("-R,--recursive", line.recursive, "also convert the bitmaps in the subfolders of a folder SOURCE");
  app.add_option("--preserve", given.preserve, "give each JPEG its source's ATTR: timestamps (access, modification)")
      ->option_text("ATTR")
      ->check(CLI::IsMember({"timestamps"}));
  app.add_flag("-p", line.keepTimestamps, "the same as --preserve=timestamps");
  app.add_option("-j,--jobs", line.jobs,
                 "use N threads: N files at once, the strips of a large picture on the threads with no file left "
                 "(default: one per processor)")
      ->option_text("N")
      ->check(CLI::PositiveNumber);
  app.add_flag("--json", line.json, "print one JSON object per source instead of the lines");
  app.add_flag("--progress,!--no-progress", given.progress,
               "the progress line on standard error (default: in batch mode on a terminal)");
  auto* info = app.add_flag("--info", given.info, "print each SOURCE's information line, as the window shows it");
  for (const auto* name : {"-o", "-q", "-r", "-g", "-n", "-u", "-p", "--preserve", "-j", "--json"}) {
    info->excludes(name);
  }
  app.add_option("paths", given.paths)->group("");  // SOURCE... [DEST], described by the usage lines
  // Last in the help, as GNU programs list them.
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("-V,--version", versionLine(), "print the name and version and exit");
}

// The settings that follow from the options whatever the form.
void applyOptions(const CLI::App& app, Given& given) {
  CommandLine& line = given.line;
  line.conversion.reduction = *reductionForWord(given.reduceWord);
  // Grayscale follows each source's palette, as the window sets it right after inspecting it.
  line.conversion.coupleReductionToSource = line.conversion.grayscale;
  if (app.count("--progress") > 0) line.progress = given.progress;
  if (app.count("--preserve") > 0) line.keepTimestamps = true;
  if (given.noClobber) line.whenExists = batch::WhenExists::Skip;
  if (given.update) line.whenExists = batch::WhenExists::Update;
}

void checkInfo(const CommandLine& line) {
  if (line.sources.empty() && !line.filesFrom) throw UsageError("--info needs a SOURCE");
  const auto readsStdin = std::count(line.sources.begin(), line.sources.end(), "-") + (line.filesFrom == "-" ? 1 : 0);
  if (readsStdin > 1) throw UsageError("standard input ('-') can be read only once");
}

void checkIntoFolder(const CommandLine& line) {
  if (line.outputDir.empty()) throw UsageError("--output-dir needs a folder's name");
  if (line.outputDir == "-") throw UsageError("--output-dir names a folder; '-' (standard output) takes one file");
  if (line.sources.empty() && !line.filesFrom) throw UsageError("-o DIR needs a SOURCE or --files-from LIST");
  if (std::count(line.sources.begin(), line.sources.end(), "-") > 0) {
    throw UsageError("'-' (standard input) has no name to give its JPEG: write SOURCE DEST");
  }
}

void checkBesideSources(const CommandLine& line) {
  if (line.filesFrom) throw UsageError("--files-from needs -o DIR");
  if (line.sources.empty()) throw UsageError("-R needs a FOLDER");
  if (std::count(line.sources.begin(), line.sources.end(), "-") > 0) {
    throw UsageError("'-' (standard input) has no folder to write its JPEG into: write SOURCE DEST");
  }
}

void checkSingle(const std::vector<std::string>& paths, const CommandLine& line) {
  if (line.filesFrom) throw UsageError("--files-from needs -o DIR");
  if (paths.size() != 2) {
    throw UsageError(paths.size() < 2 ? "SOURCE and DEST are needed (or -o DIR for many files)"
                                      : "one SOURCE and one DEST, or -o DIR for many files");
  }
  if (paths[1] == "-" && line.json) throw UsageError("--json and DEST '-' would both write to standard output");
}

// The form the paths and options ask for, its rules checked. Errors: UsageError.
CommandLine settleMode(const CLI::App& app, Given given) {
  CommandLine line = std::move(given.line);
  std::vector<std::string>& paths = given.paths;
  if (given.info) {
    line.mode = Mode::Info;
    line.sources = std::move(paths);
    checkInfo(line);
    return line;
  }
  if (app.count("--output-dir") > 0) {
    line.mode = Mode::Batch;
    line.sources = std::move(paths);
    checkIntoFolder(line);
    return line;
  }
  // "FILE FOLDER" reads as cp's "copy into FOLDER"; converting the folder's
  // bitmaps beside themselves, replacing their JPEGs, would surprise.
  if (!line.recursive && paths.size() == 2 && !isFolder(paths[0]) && isFolder(paths[1])) {
    throw UsageError("'" + paths[1] + "' is a folder: -o '" + paths[1] + "' SOURCE writes the JPEG into it, -R " +
                     "converts the bitmaps in it too");
  }
  // A folder among the paths, or -R, converts folders: each JPEG beside its bitmap.
  if (line.recursive || std::any_of(paths.begin(), paths.end(), isFolder)) {
    line.mode = Mode::Batch;
    line.sources = std::move(paths);
    checkBesideSources(line);
    return line;
  }
  line.mode = Mode::Single;
  checkSingle(paths, line);
  line.sources = {paths[0]};
  line.dest = paths[1];
  return line;
}

}  // namespace

std::string versionLine() {
  return std::string(kProgramName) + " (" + version::kProductName + ") " + version::kProductVersion;
}

std::variant<CommandLine, int> parseCommandLine(int argc, char** argv) {
  Given given;
  given.line.jobs = batch::availableProcessors();
  CLI::App app(kDescription, kProgramName);
  declareOptions(app, given);
  try {
    app.parse(argc, argv);
    applyOptions(app, given);
    return settleMode(app, std::move(given));
  } catch (const CLI::CallForHelp&) {
    return writeToStandardOutput(app.help()) ? 0 : reportStandardOutputFailure();
  } catch (const CLI::CallForVersion&) {
    return writeToStandardOutput(versionLine() + "\n") ? 0 : reportStandardOutputFailure();
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  } catch (const UsageError& e) {
    return usageError(e.what());
  }
}

}  // namespace kastelmo::cli
