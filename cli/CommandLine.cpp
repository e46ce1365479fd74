#include "cli/CommandLine.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/CoreCalls.h"
#include "cli/Messages.h"
#include "cli/Quoting.h"
#include "cli/StandardStreams.h"
#include "resources/Version.h"

namespace kastelmo::cli {

namespace {

// The most files converted at once: far more than any machine's processors,
// few enough that the threads' stacks stay small.
constexpr unsigned kMostJobs = 1024;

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
    "  0  every source was converted (or skipped with --no-clobber or --update, which a single\n"
    "     SOURCE DEST tells on standard error)\n"
    "  1  a source failed or a folder could not be read (the others were still converted), or\n"
    "     standard output could not be written\n"
    "  2  a usage error: nothing was converted\n"
    "\n"
    "Examples:\n"
    "  $ kastelmo-convert -q 75 scan.bmp scan.jpg\n"
    "  $ kastelmo-convert -j 4 -o jpeg/ scans/*.bmp\n"
    "  $ kastelmo-convert -R -o jpeg/ scans/     # jpeg/scans/2024/p001.jpg ...\n"
    "  $ kastelmo-convert -R -u -p scans/        # beside each bitmap, only what changed\n"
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
  std::string quality;  // as given; checked in applyOptions
  std::string jobs;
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
  // Unknown options are kept and told in our words (rejectUnknownOptions).
  app.allow_extras();
  // The values are taken as given and checked, and how options need or
  // exclude each other told, by this file's own rules (checkValues,
  // checkCombinations), so that every usage error is worded here.
  app.add_option("-q,--quality", given.quality, "JPEG quality, 1 to 100 (default 100)")->option_text("N");
  app.add_option("-r,--reduce", given.reduceWord, "colour reduction: " + reductionWords() + " bits (default none)")
      ->option_text("BITS");
  app.add_flag("-g,--grayscale", line.conversion.grayscale,
               "grayscale; reduces to 8 bits after a 1-, 4- or 8-bit source, else to 24 (not with -r)");
  app.add_option("-o,--output-dir", line.outputDir, "write each SOURCE's JPEG into DIR, made when missing")
      ->option_text("DIR");
  app.add_option("--files-from", line.filesFrom, "read the sources from LIST, one per line ('-': standard input)")
      ->option_text("LIST");
  app.add_flag("-0", line.nulSeparated, "LIST's names end with a NUL character (as find -print0 writes them)");
  app.add_flag("-n,--no-clobber", given.noClobber, "skip a source whose JPEG exists");
  app.add_flag("-u,--update", given.update, "convert only where the JPEG is missing or older than its source");
  app.add_flag("-R,--recursive", line.recursive, "also convert the bitmaps in the subfolders of a folder SOURCE");
  app.add_option("--preserve", given.preserve, "give each JPEG its source's ATTR: timestamps (access, modification)")
      ->option_text("ATTR");
  app.add_flag("-p", line.keepTimestamps, "the same as --preserve=timestamps");
  app.add_option("-j,--jobs", given.jobs,
                 "use N threads, 1 to " + std::to_string(kMostJobs) +
                     ": N files at once, the strips of a large picture on the threads with no file left "
                     "(default: one per processor)")
      ->option_text("N");
  app.add_flag("--json", line.json, "print one JSON object per source instead of the lines");
  app.add_flag("--progress,!--no-progress", given.progress,
               "the progress line on standard error (default: in batch mode on a terminal)");
  app.add_flag("--info", given.info, "print each SOURCE's information line, as the window shows it");
  app.add_option("paths", given.paths)->group("");  // SOURCE... [DEST], described by the usage lines
  // Last in the help, as GNU programs list them.
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("-V,--version", versionLine(), "print the name and version and exit");
}

// The whole number |text| is, written in decimal digits alone (no sign, no
// "0x", no exponent), if it is within |lowest| to |highest|.
std::optional<unsigned> wholeNumber(const std::string& text, unsigned lowest, unsigned highest) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Past the leading zeros, more than nine digits are beyond every bound here.
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (digits.size() > 9) return std::nullopt;
  const unsigned long value = digits.empty() ? 0 : std::stoul(digits);
  if (value < lowest || value > highest) return std::nullopt;
  return static_cast<unsigned>(value);
}

// The option an unknown argument would have been, worded as getopt does.
void rejectUnknownOptions(const CLI::App& app) {
  std::vector<std::string> extras = app.remaining();
  std::erase(extras, "--");  // the end of the options, kept among the extras
  for (const std::string& extra : extras) {
    if (extra.size() < 2 || extra[0] != '-') continue;
    if (extra[1] == '-') throw UsageError("unrecognized option " + quoteInText(extra.substr(0, extra.find('='))));
    throw UsageError("invalid option -- " + quoteInText(extra.substr(1, 1)));
  }
  if (!extras.empty()) throw UsageError("unexpected " + quoteInText(extras.front()));
}

// The values of the options that take one, as the help describes them.
void checkValues(const CLI::App& app, Given& given) {
  CommandLine& line = given.line;
  if (app.count("--quality") > 0) {
    const auto quality = wholeNumber(given.quality, 1, 100);
    if (!quality) throw UsageError("--quality must be a whole number from 1 to 100");
    line.conversion.quality = static_cast<int>(*quality);
  }
  if (app.count("--jobs") > 0) {
    const auto jobs = wholeNumber(given.jobs, 1, kMostJobs);
    if (!jobs) throw UsageError("--jobs must be a whole number from 1 to " + std::to_string(kMostJobs));
    line.jobs = *jobs;
  }
  if (!reductionForWord(given.reduceWord)) throw UsageError("--reduce must be one of " + reductionWords());
  if (app.count("--preserve") > 0 && given.preserve != "timestamps") {
    throw UsageError("--preserve keeps timestamps, and nothing else");
  }
}

// How the options need or exclude each other.
void checkCombinations(const CLI::App& app, const Given& given) {
  if (given.line.nulSeparated && app.count("--files-from") == 0) {
    throw UsageError("-0 tells how the names of --files-from LIST end: it needs --files-from");
  }
  if (given.noClobber && given.update) throw UsageError("--no-clobber and --update cannot be used together");
  if (given.line.conversion.grayscale && app.count("--reduce") > 0) {
    throw UsageError(
        "--grayscale chooses the reduction itself (8 bits after a 1-, 4- or 8-bit source, else 24): "
        "it cannot be used with --reduce");
  }
  if (given.info) {
    for (const auto* name : {"-o", "-q", "-r", "-g", "-n", "-u", "-p", "--preserve", "-j", "--json"}) {
      if (app.count(name) > 0) throw UsageError(std::string("--info only reads: it cannot be used with ") + name);
    }
  }
}

// An option given last with no value after it: what it needs.
std::string missingValue(const CLI::App& app, const CLI::ArgumentMismatch& e) {
  const std::string what = e.what();
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    if (option->get_option_text().empty() || what.rfind(name + ":", 0) != 0) continue;
    const std::string value = option->get_option_text();
    if (name == "--quality") return "--quality needs N, a whole number from 1 to 100";
    if (name == "--jobs") return "--jobs needs N, a whole number from 1 to " + std::to_string(kMostJobs);
    if (name == "--reduce") return "--reduce needs BITS, one of " + reductionWords();
    if (name == "--output-dir") return "--output-dir needs DIR, the folder to write the JPEGs into";
    if (name == "--files-from") return "--files-from needs LIST, a file of names ('-': standard input)";
    return name + " needs " + value;
  }
  return "an option needs a value";
}

// The settings that follow from the options whatever the form.
void applyOptions(const CLI::App& app, Given& given) {
  rejectUnknownOptions(app);
  checkValues(app, given);
  checkCombinations(app, given);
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
  if (paths.empty()) throw UsageError("missing SOURCE and DEST (or -o DIR SOURCE... for many files)");
  if (paths.size() == 1) {
    throw UsageError("missing DEST after " + quoteInText(paths[0]) + " (or -o DIR to write into a folder)");
  }
  if (paths.size() > 2) {
    throw UsageError("extra operand " + quoteInText(paths[2]) + ": SOURCE DEST converts one file, " +
                     "-o DIR SOURCE... many");
  }
  if (paths[1] == "-" && line.json) throw UsageError("--json and DEST '-' would both write to standard output");
  if (line.json && namesStandardOutput(paths[1])) {
    throw UsageError("--json and DEST " + quoteInText(paths[1]) +
                     ", a link to standard output, would both write to it");
  }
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
    throw UsageError(quoteInText(paths[1]) + " is a folder: -o " + quoteInText(paths[1]) +
                     " SOURCE writes the JPEG into it, -R converts the bitmaps in it too");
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

// A flag given a value it cannot take ("--json=abc"): which flag.
std::string unwantedValue(const CLI::App& app, const CLI::ConversionError& e) {
  const std::string what = e.what();
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      if (what.find(" --" + name + " ") != std::string::npos) return "--" + name + " takes no value";
    }
  }
  return "an option that takes no value was given one";
}

}  // namespace

std::string versionLine() {
  return std::string(kProgramName) + " (" + version::kProductName + ") " + version::kProductVersion;
}

std::variant<CommandLine, int> parseCommandLine(int argc, char** argv) {
  Given given;
  given.line.jobs = std::min(availableProcessors(), kMostJobs);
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
  } catch (const CLI::ArgumentMismatch& e) {
    return usageError(missingValue(app, e));
  } catch (const CLI::ConversionError& e) {
    return usageError(unwantedValue(app, e));
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  } catch (const UsageError& e) {
    return usageError(e.what());
  }
}

}  // namespace kastelmo::cli
