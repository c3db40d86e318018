/*
 * Runs the planets-db command line: it looks the first argument up in a table of subcommands,
 * parses the rest by that row's option list and calls the row's function. Each such function
 * checks its arguments, fills a request or options object and leaves the real work to the import,
 * export, compute, study or picture code. Errors travel as exceptions up to runPlanetsDb, which
 * prints them and chooses the exit status. Output and error streams are passed down as parameters,
 * so a command's results and its messages can be kept apart.
 */
#include "tools/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "files/config.h"
#include "files/cp866.h"
#include "files/layout_block.h"
#include "tools/arguments.h"
#include "tools/maintenance/base_copy.h"
#include "tools/maintenance/base_init.h"
#include "tools/maintenance/record_files.h"
#include "tools/body_names.h"
#include "tools/maintenance/chart_compute.h"
#include "tools/export/chart_export.h"
#include "tools/pictures/chart_pictures.h"
#include "tools/db_base.h"
#include "tools/export/exporter.h"
#include "tools/export/finder.h"
#include "tools/side_file.h"
#include "tools/import/importer.h"
#include "tools/import/input_layouts.h"
#include "tools/output_cells.h"
#include "tools/pictures/png_output.h"
#include "tools/import/sample_data.h"
#include "tools/statistics/study_command.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Subcommands.

const std::vector<OptionSpec> kFormatOptions = {{"format", true}};

// The match is exact, case included. An unknown word gives an empty result instead of an error, so
// that the caller can word the message with the argument in it.
std::optional<InputKind> inputKind(const std::string& s) {
  if (s == "towns") return InputKind::Towns;
  if (s == "objects") return InputKind::Objects;
  if (s == "events") return InputKind::Events;
  return std::nullopt;
}

// Shared by import and sample. Added, updated and unchanged are printed even when zero; the other
// counts appear only when there is something to tell, so an ordinary import stays on one line.
void printSummary(std::ostream& out, const Base& base, InputKind kind, const ImportSummary& s) {
  out << base.pathOf(inputFileName(kind)) << ": " << s.added << " added, " << s.updated << " updated, " << s.unchanged
      << " unchanged";
  // localTimesChanged is reported differently by kind: for objects and events here as local times
  // written, for towns further down as kept times brought in line with moved events.
  if (kind != InputKind::Towns && s.localTimesChanged != 0) out << "; " << s.localTimesChanged << " local times written";
  if (s.namesChanged != 0) out << "; " << s.namesChanged << (s.namesChanged == 1 ? " name" : " names") << " written";
  out << "\n";
  // Importing towns can alter events too. Local mean time runs 4 minutes a degree of longitude, so
  // correcting a town by half a degree moves the UT of an event entered in its mean time by 2
  // minutes. The line names the events file because that is where the change happened.
  if (kind == InputKind::Towns && (s.meanTimeEventsMoved != 0 || s.localTimesChanged != 0)) {
    out << base.pathOf(kEventsFileName) << ": " << s.meanTimeEventsMoved
        << " events entered in local mean time (LMT) at these towns moved to the UT of the town's longitude";
    if (s.localTimesChanged != 0) out << "; " << s.localTimesChanged << " kept local times brought in line";
    out << "\n";
  }
  if (s.objectsAdded != 0) {
    out << base.pathOf(kObjectsFileName) << ": " << s.objectsAdded
        << " added for events whose object was not there\n";
  }
}

// The kind and the format are checked before the base is opened, so a mistyped word is reported
// without touching any file. importRows then does the storing, from the same kind of row source
// that commandSample feeds with generated rows.
DbExitCode commandImport(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 3);
  const auto kind = inputKind(a.positional[1]);
  if (!kind) usageError("\"" + a.positional[1] + "\": import takes towns, objects or events");
  const TextFormat format = formatOption(a);
  const std::string& source = a.positional[2];
  Base base(a.positional[0]);

  // The stream object is declared outside the branch because the pointer below may refer to it
  // until importRows has finished. With "-" the file stays unopened and the pointer stays on
  // standard input.
  std::ifstream file;
  std::istream* in = &std::cin;
  if (source != "-") {
    // Binary mode hands the bytes to the reader unchanged, with no newline translation by the
    // platform.
    file.open(source, std::ios::binary);
    if (!file) fail(source + ": cannot be opened");
    in = &file;
  }
  ImportOptions options;
  if (const auto choice = a.value("ambiguous")) {
    // The option is refused for towns and objects rather than ignored, since their rows have no
    // local time to resolve.
    if (*kind != InputKind::Events) usageError("--ambiguous is for events");
    if (*choice == "earlier") {
      options.ambiguous = AmbiguousChoice::Earlier;
    } else if (*choice == "later") {
      options.ambiguous = AmbiguousChoice::Later;
    } else {
      usageError("--ambiguous: \"" + *choice + "\" is neither earlier nor later");
    }
  }
  TableReader rows(*in, format, inputColumns(*kind));
  printSummary(out, base, *kind, importRows(base, *kind, rows, source, err, options));
  return DbExitCode::ok;
}

// --houses: the base's own system, or Whole Sign drawn or exported as a view.
HouseView housesOption(const Arguments& a) {
  // Leaving the option out and writing "base" mean the same. commandChart and the chart form of
  // export share this function and so accept the same words.
  const auto v = a.value("houses");
  if (!v || *v == "base") return HouseView::base;
  if (*v == "whole-sign") return HouseView::wholeSign;
  usageError("--houses: \"" + *v + "\" is neither whole-sign nor base");
}

// Handles two forms: a dump of one kind of record, and the chart table for one event. The
// combination of options is settled before the base is opened.
DbExitCode commandExport(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 2);
  static const std::map<std::string, ExportKind> kKinds = {{"positions", ExportKind::Positions},
                                                           {"aspects", ExportKind::Aspects},
                                                           {"events", ExportKind::Events},
                                                           {"towns", ExportKind::Towns},
                                                           {"objects", ExportKind::Objects}};
  // "chart" is missing from the map on purpose, as it goes to exportChart with an event number and
  // a house view. Past the check below, the iterator is at the end exactly when chart is true,
  // which is why it is dereferenced only in the other branch.
  const auto it = kKinds.find(a.positional[1]);
  const bool chart = a.positional[1] == "chart";
  if (it == kKinds.end() && !chart) {
    usageError("\"" + a.positional[1] + "\": export takes positions, aspects, events, towns, objects or chart");
  }
  // Comparing the two flags catches both mistakes at once: "export BASE chart" without --event,
  // and "export BASE towns --event 3". Which message is given depends on chart.
  if (a.has("event") != chart) usageError(chart ? "--event is required for chart" : "--event is only for chart");
  if (a.has("houses") && !chart) usageError("--houses is only for chart");
  ExportOptions options;
  options.format = formatOption(a);
  options.dms = a.has("dms");
  options.warnings = &err;
  Base base(a.positional[0]);
  if (chart) {
    // The limits 0 to 65535 are those of the 16-bit event number, so the cast cannot change the
    // value. The other commands read --event the same way.
    exportChart(base, static_cast<std::uint16_t>(requiredIntegerOption(a, "event", 0, 65535)), options, out, err,
                housesOption(a));
  } else {
    exportRecords(base, it->second, options, out);
  }
  return DbExitCode::ok;
}

// The fallback is used only when --bodies is absent. A list that does not parse is a usage error
// and does not quietly turn into the default chart.
std::vector<BodyCode> bodiesOption(const Arguments& a, std::vector<BodyCode> fallback) {
  const auto v = a.value("bodies");
  if (!v) return fallback;
  std::string error;
  auto codes = parseBodyList(*v, error);
  if (!codes) usageError("--bodies: " + error);
  return *codes;
}

// --body: one body by its short name or code, as every command takes it.
BodyCode bodyOption(const Arguments& a) {
  // Unlike bodiesOption there is no default: plot and find have no sensible body to assume, so a
  // missing option stops the command.
  const auto v = a.value("body");
  if (!v) usageError("--body is required");
  std::string error;
  const auto body = parseBody(*v, error);
  if (!body) usageError("--body: " + error);
  return *body;
}

// Hands over the directory name instead of an open Base, and returns the code computeCharts gives
// it, where most commands here return ok once their work has come back without an exception.
DbExitCode commandCompute(const Arguments& a, std::ostream&, std::ostream& err) {
  expectPositionals(a, 1);
  ComputeRequest request;
  request.baseDirectory = a.positional[0];
  request.eventNumber = static_cast<std::uint16_t>(requiredIntegerOption(a, "event", 0, 65535));
  // Assigned only when --object is given, so that "every object" stays distinct from any number a
  // user can type, zero and negatives included. The final 0 is a default that the has() test keeps
  // from being used.
  if (a.has("object")) request.objectNumber = static_cast<std::int32_t>(integerOption(a, "object", INT32_MIN, INT32_MAX, 0));
  request.bodies = bodiesOption(a, chartBodyCodes());
  return computeCharts(request, err);
}

// The picture to --output (written beside and renamed, so that no reader sees
// half a picture; a name ending in .png gets the PNG rsvg-convert draws) or
// to standard output.
void writePicture(const Arguments& a, const std::string& svg, std::ostream& out) {
  // Used by chart, plot and study. The choice between SVG and PNG depends on the file name alone,
  // so standard output gets SVG every time.
  const auto path = a.value("output");
  if (!path) {
    out << svg;
    return;
  }
  // The PNG conversion is evaluated before replaceFile is entered, so an exception from it leaves
  // a picture already at that path as it was.
  replaceFile(*path, wantsPng(*path) ? svgToPng(svg) : svg);
}

// Collects the whole request before opening the base, so a wrong option is reported ahead of any
// trouble with the files. The wheel is returned as one string and goes out through writePicture.
DbExitCode commandChart(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  WheelRequest request;
  request.objectNumber = static_cast<std::int32_t>(requiredIntegerOption(a, "object", INT32_MIN, INT32_MAX));
  request.eventNumber = static_cast<std::uint16_t>(requiredIntegerOption(a, "event", 0, 65535));
  request.houses = housesOption(a);
  if (a.has("with-event")) {
    request.withEvent = static_cast<std::uint16_t>(integerOption(a, "with-event", 0, 65535, 0));
  }
  if (a.has("with-object")) {
    // The second ring needs an event number; an object alone does not say which chart is meant.
    // The reverse is allowed: --with-event without --with-object leaves withObject unassigned.
    if (!a.has("with-event")) usageError("--with-object needs --with-event (the event of the other object)");
    request.withObject = static_cast<std::int32_t>(integerOption(a, "with-object", INT32_MIN, INT32_MAX, 0));
  }
  Base base(a.positional[0]);
  writePicture(a, chartWheel(base, request), out);
  return DbExitCode::ok;
}

// Draws the histogram for one base or, with --against, for two. The picture and the line with the
// test result are separate outputs, and their streams are chosen so that they do not mix.
DbExitCode commandPlot(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 1);
  PlotRequest request;
  request.eventNumber = static_cast<std::uint16_t>(requiredIntegerOption(a, "event", 0, 65535));
  request.body = bodyOption(a);
  request.bins = static_cast<int>(integerOption(a, "bins", 12, 36, 12));
  // The range check of integerOption only bounds the number, so 24 gets through it and is turned
  // away here. plotHistogram relies on this, since it titles whatever is not 12 as 10-degree bins.
  if (request.bins != 12 && request.bins != 36) usageError("--bins: 12 (by sign) or 36 (by 10 degrees)");
  Base base(a.positional[0]);
  // The request holds a plain pointer to the control base, so its owner has to live in this scope
  // until plotHistogram returns. Declared inside the branch, it would be destroyed before use.
  std::optional<Base> control;
  if (const auto against = a.value("against")) {
    control.emplace(*against);
    request.control = &*control;
  }
  // With the picture on standard output the test's line goes to standard error.
  std::ostream& report = a.has("output") ? out : err;
  // plotHistogram runs while the arguments are evaluated, so the test's line is written before the
  // picture. An error in reading either base therefore leaves --output untouched.
  writePicture(a, plotHistogram(base, request, report), out);
  return DbExitCode::ok;
}

// The threads a computation may use: PLANETS_THREADS, or one a core.
int threadCount() {
  // An empty variable counts as unset. A value that is not a whole number from 1 to 1024 is a
  // usage error, so a typing mistake does not silently change how many threads run.
  if (const char* v = std::getenv("PLANETS_THREADS"); v != nullptr && *v != '\0') {
    std::string error;
    if (const auto n = parseInteger(v, 1, 1024, error)) return static_cast<int>(*n);
    usageError(std::string("PLANETS_THREADS: ") + error);
  }
  // The standard library may answer 0 when it cannot tell the number of cores; the lower bound
  // turns that into one thread.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Translates the option words into a StudyRequest, step by step in an order that matters once:
// --by must be known before --key can be checked. Everything, the thread count from the
// environment included, is validated before the base is opened.
DbExitCode commandStudy(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 1);
  StudyRequest request;
  request.eventNumber = static_cast<std::uint16_t>(requiredIntegerOption(a, "event", 0, 65535));
  // Here --body takes a comma list, so it goes through parseBodyList and not bodyOption. The
  // presence test also makes the dereference two lines down valid.
  if (!a.has("body")) usageError("--body is required");
  std::string error;
  const auto bodies = parseBodyList(*a.value("body"), error);
  if (!bodies) usageError("--body: " + error);
  request.bodies = *bodies;
  const std::string by = a.value("by").value_or("sign");
  if (by == "sign") {
    request.by = stats::BinKind::Sign;
  } else if (by == "house") {
    request.by = stats::BinKind::House;
  } else if (by == "sector36") {
    request.by = stats::BinKind::Sector36;
  } else if (by == "sector12") {
    request.by = stats::BinKind::Sector12;
  } else {
    usageError("--by: \"" + by + "\" is not sign, house, sector36 or sector12");
  }
  if (const auto key = a.value("key")) {
    // The highest bin allowed depends on the division chosen with --by, so the same --key list can
    // be valid for one division and out of range for another.
    const int bins = stats::binCount(request.by);
    // The view looks into the string held by key, which lives until the end of this block, and is
    // shortened from the front as items are read. For "36,1" the comma is at 2: the item is "36",
    // three characters are dropped, and "1" remains as the last item.
    std::string_view rest = *key;
    while (true) {
      const std::size_t comma = rest.find(',');
      // Without a comma, find returns npos and substr takes all that is left, so the last item
      // needs no special case. A list ending in a comma goes round once more with an empty item,
      // which parseInteger is given like any other.
      const std::string item(rest.substr(0, comma));
      const auto bin = parseInteger(item, 1, bins, error);
      if (!bin) usageError("--key: \"" + item + "\": " + error);
      // Each bin may stand in the list once: "3,1,3" is refused at its second 3. The accepted bins
      // keep the order in which they were typed.
      if (std::find(request.keyBins.begin(), request.keyBins.end(), *bin) != request.keyBins.end()) {
        usageError("--key: bin " + item + " given twice");
      }
      request.keyBins.push_back(static_cast<int>(*bin));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  request.controls = static_cast<int>(integerOption(a, "controls", 1, 1000000, 1000));
  const std::string shuffle = a.value("shuffle").value_or("all");
  if (shuffle == "all") {
    request.shuffle = stats::Shuffle::All;
  } else if (shuffle == "times") {
    request.shuffle = stats::Shuffle::Times;
  } else if (shuffle == "days") {
    request.shuffle = stats::Shuffle::Days;
  } else if (shuffle == "places") {
    request.shuffle = stats::Shuffle::Places;
  } else {
    usageError("--shuffle: \"" + shuffle + "\" is not times, days, places or all");
  }
  // The lower limit of 0 keeps negative numbers out of the unsigned cast. The default is a fixed
  // 1, not something taken from the clock, so a run without --seed can be repeated.
  request.seed = static_cast<std::uint64_t>(integerOption(a, "seed", 0, INT64_MAX, 1));
  request.format = formatOption(a);
  request.threads = threadCount();
  Base base(a.positional[0]);
  const StudyOutcome outcome = runStudy(base, request, out, err);
  // Unlike chart and plot, the picture is written only on request. runStudy has been given
  // standard output for its own results, and an SVG without --output would land in the same
  // stream.
  if (a.has("output")) writePicture(a, outcome.svg, out);
  return DbExitCode::ok;
}

// The one command here that accepts no positional argument and opens no base, because the codes
// come from the program itself. Cells made from numbers carry true, the key and the name false.
DbExitCode commandBodies(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 0);
  TableWriter writer(out, formatOption(a), {"body_code", "kind", "number", "key", "body"});
  for (BodyCode code : namedBodyCodes()) {
    writer.write({{std::to_string(code), true}, {std::to_string(bodyKind(code)), true},
                  {std::to_string(bodyNumber(code)), true}, {bodyKey(code), false}, {bodyName(code), false}});
  }
  return DbExitCode::ok;
}

// Both bounds are required and go through longitudeRange, which plot also uses, there with 0 to
// 360 for the whole circle. The rows are collected first and written afterwards.
DbExitCode commandFind(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  const auto event = static_cast<std::uint16_t>(requiredIntegerOption(a, "event", 0, 65535));
  const BodyCode body = bodyOption(a);
  const double from = degreesOption(a, "from");
  const double to = degreesOption(a, "to");
  const bool helio = a.has("helio");
  const bool dms = a.has("dms");
  const TextFormat format = formatOption(a);
  Base base(a.positional[0]);
  const auto found = findPositions(base, event, body, longitudeRange(from, to), helio);
  // The --helio flag has to reach both the search and this heading; the column name is how a
  // reader of the output tells which longitude was compared.
  TableWriter writer(out, format, {"object", "event_id", helio ? "helio_longitude" : "geo_longitude"});
  for (const FoundPosition& f : found) {
    writer.write({{std::to_string(f.objectNumber), true},
                  {std::to_string(f.eventId), true},
                  longitudeCell(f.longitude, dms)});
  }
  return DbExitCode::ok;
}

DbExitCode commandCopy(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 2);
  // The first argument is the source and the second the destination. Both are opened before
  // copying starts, so a wrong destination is noticed before any record is read for the copy.
  Base from(a.positional[0]);
  Base to(a.positional[1]);
  copyBase(from, to, out);
  return DbExitCode::ok;
}

// Writes generated rows in the columns import expects for that kind, so the file can be fed back
// through import. An existing file is overwritten.
void writeRowsCsv(const std::string& path, InputKind kind, RowSource& rows) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) fail(path + ": cannot be written");
  const auto& columns = inputColumns(kind);
  TableWriter writer(f, TextFormat::Csv, columns);
  std::vector<OutputValue> values;
  for (TableRow row; rows.next(row);) {
    // The same vector serves every row and must be emptied first, or each line would repeat the
    // cells of the lines before it.
    values.clear();
    for (const auto& c : columns) values.push_back({std::string(row.field(c)), false});
    writer.write(values);
  }
  // Buffered text may reach the disk only on closing, so a full disk can show up as late as this.
  // Closing by hand before the test catches it; the destructor would drop the error.
  f.close();
  if (!f) fail(path + ": cannot be written");
}

// Generates rows and either stores them through the same importRows that files use or writes them
// as CSV. The base is opened in both cases, because the events need the numbers of its towns.
DbExitCode commandSample(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 1);
  SampleOptions options;
  options.objects = static_cast<int>(integerOption(a, "objects", 1, 10000000, 100));
  options.eventsPerObject = static_cast<int>(integerOption(a, "events", 1, 100, 2));
  options.seed = static_cast<std::uint64_t>(integerOption(a, "seed", 0, INT64_MAX, 1));
  Base base(a.positional[0]);
  // The towns must be filled in before the two generators are built from the options. Both get the
  // same options, and with them the same seed and object count.
  options.towns = storedTownNumbers(base);
  SampleObjects objects(options);
  SampleEvents events(options);
  // This branch returns early, so with --csv no row is imported into the base.
  if (const auto dir = a.value("csv")) {
    const std::string d = withSeparator(*dir);
    writeRowsCsv(d + "objects.csv", InputKind::Objects, objects);
    writeRowsCsv(d + "events.csv", InputKind::Events, events);
    out << "wrote " << d << "objects.csv and " << d << "events.csv\n";
    return DbExitCode::ok;
  }
  // Objects go in before events. The other way round, the event import would have to add the
  // objects itself and the second summary would report them as missing ones.
  printSummary(out, base, InputKind::Objects, importRows(base, InputKind::Objects, objects, "sample objects", err));
  printSummary(out, base, InputKind::Events, importRows(base, InputKind::Events, events, "sample events", err));
  return DbExitCode::ok;
}

// ---------------------------------------------------------------------------
// The table.

struct Subcommand {
  // The word typed on the command line, compared exactly. The overview pads it to 8 columns, so a
  // longer name would push its summary out of line.
  const char* name;
  const char* summary;
  // Printed as it stands for --help and again after a usage error, so it has to end with its own
  // newline.
  const char* help;
  // Option names without the dashes; the flag says whether a value follows, as in format (true)
  // and dms (false). The parser is given this list alone, so an option a command reads has to be
  // listed in its row.
  std::vector<OptionSpec> options;
  // Returns the exit code for a finished run and reports trouble by throwing; runPlanetsDb catches
  // it and adds the command's name to the message.
  std::function<DbExitCode(const Arguments&, std::ostream&, std::ostream&)> run;
};

// The table is built on the first call and lives until the program ends, so callers may keep
// pointers to its rows. Its order is the order of the overview, and a new command needs a row here
// and a function to run.
const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> kTable = {
      {"init", "make a base: ORNICA.CFG and the four empty input files",
       "usage: planets-db init BASE [--data DIR] [--house-system N] [--engine URI]\n"
       "                       [--ephemeris modern|classical]\n"
       "\n"
       "Writes BASE/ORNICA.CFG with the data directory and the house system, creates\n"
       "OBJECTS.BTV and EVENTS.BTV in the data directory and TOWNS.DSC and PLANETS.DSC\n"
       "(filled with the names of all body codes) in BASE. Files that exist are kept.\n"
       "Also writes BASE/planets-db.base, which marks the base as one whose relative\n"
       "data directory lies inside it: planets and planets-db then find it from any\n"
       "working directory, and a copied or moved base uses its own.\n"
       "Its line \"ephemeris:\" says how the base computes: modern (the default for a\n"
       "new base: modern planetary and lunar theories at UT + Delta T, apparent\n"
       "sidereal time and true obliquity for the houses, an event without a time at\n"
       "local noon) or classical (the series a host's base has always had; a base\n"
       "without the line is classical). After a change the next run deletes the\n"
       "results of the other method and computes them anew.\n"
       "\n"
       "  --data DIR          data directory, absolute or relative to BASE (default\n"
       "                      data/); at most 79 characters with the separator\n"
       "  --house-system N    house system 0 to 10 (default 0)\n"
       "  --engine URI        keep the record files in a PostgreSQL server: a libpq URI\n"
       "                      (postgresql://host/db?...&schema=NAME), written to\n"
       "                      BASE/ENGINE.CONF; never with a password in it (libpq\n"
       "                      reads ~/.pgpass, PGPASSWORD or a service file)\n"
       "  --ephemeris M       modern or classical (default: the base's own, modern for\n"
       "                      a new base, classical for a host's base)\n",
       {{"data", true}, {"house-system", true}, {"engine", true}, {"ephemeris", true}},
       commandInit},
      {"import", "add or update towns, objects or events from CSV or JSON Lines",
       "usage: planets-db import BASE towns|objects|events FILE [--format csv|jsonl]\n"
       "                         [--ambiguous earlier|later]\n"
       "\n"
       "Columns (CSV header row, or the keys of each JSON object):\n"
       "  towns:   town,name,latitude,longitude\n"
       "  objects: object[,name]\n"
       "  events:  object,event,event_id,date,time,town,latitude,longitude[,zone]\n"
       "name is the object's name, UTF-8 in any script, up to 200 characters and no\n"
       "control characters, kept in DATA/NAMES.BTV (the host's records hold none);\n"
       "an empty name removes it, a row without the column leaves it as it is.\n"
       "date is YYYY-MM-DD in historical years (-0044-03-15 is 44 BC, no year 0);\n"
       "time is HH:MM[:SS[.cc]], or empty for no time; zone says what clock the time\n"
       "was read on: empty or UT (Universal Time), a tz database zone (Europe/Berlin),\n"
       "an offset (+05:30), or LMT (the mean time of the event's longitude); without\n"
       "a zone column the time may end in an offset (18:53+01:00). A local time that\n"
       "did not occur is refused; one that occurred twice is refused unless\n"
       "--ambiguous picks the earlier or the later instant. 00:00:00.00 UT is stored\n"
       "as 00:00:00.01 and a coordinate of exactly 0 as 0:00:01, with a warning.\n"
       "ut_date,ut_time (written by export) are checked against the conversion.\n"
       "town is 0 or empty when the event has its own latitude and longitude; angles\n"
       "are decimal degrees or D:M:S, north and east positive. A record whose key\n"
       "(town, object, event_id) is stored already is updated; an event whose object\n"
       "is not in OBJECTS.BTV adds the object. Town names are stored in code page\n"
       "866: letters it lacks are written as plain ones (Zürich as Zurich), with a\n"
       "warning. The whole file is one transaction: with one wrong row, or when the\n"
       "import is interrupted, nothing is written. A line may hold at most 65536\n"
       "bytes. FILE - reads standard input.\n",
       {{"format", true}, {"ambiguous", true}},
       commandImport},
      {"export", "write the records of a file as CSV or JSON Lines",
       "usage: planets-db export BASE positions|aspects|events|towns|objects\n"
       "                         [--format csv|jsonl] [--dms]\n"
       "       planets-db export BASE chart --event N [--houses whole-sign]\n"
       "                         [--format csv|jsonl] [--dms]\n"
       "\n"
       "One record a line, in key order, fields decoded; angles in decimal degrees,\n"
       "or with --dms as D:MM:SS and ecliptic longitudes as sign and degrees\n"
       "(\"Gem 23:14:05\"). Events, towns and objects come out in the import columns;\n"
       "events with the local date, time and zone as imported, then ut_date,ut_time.\n"
       "chart: one row per object at event N, with the stored geocentric longitude\n"
       "of each chart body in its own column (empty where nothing is stored):\n"
       "object,event_id,event,date,time,latitude,longitude,sun,moon,mercury,...,\n"
       "pluto,node,apogee,cusp1,...,cusp12,vertex; then the object's name, and\n"
       "speed_BODY (degrees a day), house_BODY and sector_BODY of each body from the\n"
       "Sun to the apogee. --houses whole-sign writes Whole Sign\n"
       "cusps (0 degrees of each sign from the Ascendant's) in cusp1..cusp12 and the\n"
       "houses in them, as a view: the base's house system and what is stored stay.\n",
       {{"format", true}, {"dms", false}, {"event", true}, {"houses", true}},
       commandExport},
      {"compute", "compute and store whole charts: many bodies in one walk",
       "usage: planets-db compute BASE --event N [--object N] [--bodies LIST]\n"
       "\n"
       "Stores, for every object (or the one --object names) at event N, what one run\n"
       "of planets per body would store, walking the objects once; results that are\n"
       "current are left alone. By default the chart: Sun, Moon, Mercury to Pluto,\n"
       "mean node, mean apogee, cusps 1-12 and the Vertex (code 525) of the base's\n"
       "house system. --bodies takes a comma list of names or codes\n"
       "(sun,moon,cusp10,star:12,258; planets-db bodies lists them). Takes the data\n"
       "directory's run lock like planets; Esc or Ctrl+C stops after the current\n"
       "object. Ends with a summary line on standard error; stopped by SIGINT,\n"
       "SIGTERM or SIGHUP it exits with 130, 143 or 129.\n",
       {{"event", true}, {"object", true}, {"bodies", true}},
       commandCompute},
      {"chart", "an SVG chart wheel of what is stored for one object and event",
       "usage: planets-db chart BASE --object N --event N [--houses whole-sign]\n"
       "                        [--with-event E2 [--with-object M]] [--output FILE.svg|FILE.png]\n"
       "\n"
       "Draws the zodiac, the house cusps with their degrees at the rim, the\n"
       "Ascendant-Descendant and Midheaven-IC axes, every stored body at its\n"
       "geocentric longitude with its sign, degree and minute (a retrograde mark\n"
       "where its daily motion is negative), and the major aspects between the bodies\n"
       "and to the Ascendant and Midheaven; under the wheel a key to the aspects and\n"
       "their orbs, a table of the positions and a grid of the aspects. The title\n"
       "gives the object's name, the event's local date, time and zone, the place\n"
       "and the house system. One page, 200 x 270 mm (A4 or Letter).\n"
       "  --houses whole-sign  Whole Sign houses (each house one sign, the first the\n"
       "                       Ascendant's) instead of the base's house system, as a\n"
       "                       view: nothing stored changes\n"
       "  --with-event E2      a second chart in an outer ring: the object's event E2\n"
       "                       (a transit, a return), or with --with-object M the\n"
       "                       event E2 of object M (synastry); the aspects and their\n"
       "                       grid are then those between the two rings\n"
       "  --output FILE        the SVG, or with a name ending in .png a PNG made by\n"
       "                       rsvg-convert (librsvg); without it the SVG goes to\n"
       "                       standard output\n",
       {{"object", true}, {"event", true}, {"output", true}, {"houses", true}, {"with-event", true},
        {"with-object", true}},
       commandChart},
      {"plot", "an SVG histogram of one body's longitudes over the base",
       "usage: planets-db plot BASE --event N --body CODE [--bins 12|36]\n"
       "                       [--against BASE2] [--output FILE.svg]\n"
       "\n"
       "Counts the stored geocentric longitudes of the body at event N by sign (12\n"
       "bins) or by 10 degrees (36). --against draws a control base over it, scaled to\n"
       "the same total, and reports the chi-square test of homogeneity of the two\n"
       "samples (a 2 x k table, k - 1 degrees of freedom, k the bins that hold\n"
       "anything) with its p-value. CODE is a body code or name (sun, moon, cusp10).\n",
       {{"event", true}, {"body", true}, {"bins", true}, {"against", true}, {"output", true}},
       commandPlot},
      {"bodies", "every body code with its kind, short name and name",
       "usage: planets-db bodies [--format csv|jsonl]\n"
       "\n"
       "The codes planets computes (kind * 256 + number) with the short names that\n"
       "--bodies and the chart export use.\n",
       {{"format", true}},
       commandBodies},
      {"find", "objects whose stored longitude of a body lies in a range",
       "usage: planets-db find BASE --event N --body BODY --from DEG --to DEG\n"
       "                       [--helio] [--format csv|jsonl] [--dms]\n"
       "\n"
       "Searches PLANETS.TMP by its key on event number, body code and geocentric\n"
       "longitude (with --helio: heliocentric longitude). Both ends are included;\n"
       "--from above --to wraps past 360 (--from 350 --to 10). BODY is a short name\n"
       "or a code (sun, moon, cusp10, star:12, 258; planets-db bodies lists them).\n",
       {{"event", true}, {"body", true}, {"from", true}, {"to", true}, {"helio", false}, {"format", true},
        {"dms", false}},
       commandFind},
      {"study", "where bodies stand at an event against controls shuffled from the sample",
       "usage: planets-db study BASE --event N --body NAMES --by sign|house|sector36|sector12\n"
       "                        [--key LIST] [--controls K] [--shuffle times|days|places|all]\n"
       "                        [--seed S] [--format csv|jsonl] [--output FILE.svg]\n"
       "\n"
       "The sample is every object with a time and a place at event N (the others are\n"
       "counted on standard error). Each body (a comma list of names or codes, Sun to\n"
       "the lunar points) is put in its sign, its house in the base's house system,\n"
       "or its diurnal sector (36, or 12 of three each: sector 1 begins at the body's\n"
       "rising, 10 at its culmination, 19 at its setting, 28 at its lower culmination),\n"
       "computed in memory in the base's method; no result file is read or written.\n"
       "K control samples (default 1000) are made from the sample itself: with all\n"
       "(the default) each synthetic event takes its local mean date from one member,\n"
       "its local mean time of day from another and its place from a third, drawn\n"
       "without replacement; times, days or places shuffle only that part. One row per\n"
       "body and bin: body,bin,observed,expected,ratio,control_low,control_high,z,p,q\n"
       "(expected the controls' mean, control_low/high their 2.5 and 97.5 percentiles,\n"
       "p = min(1, 2 min(#(c >= o) + 1, #(c <= o) + 1) / (K + 1)), q by Benjamini-\n"
       "Hochberg over the bin rows). --key 36,1,2,3 adds a row \"key\" a body for those\n"
       "bins together (outside the q correction). The last line on standard error\n"
       "gives the chi-square of observed against expected a body. The same seed gives\n"
       "the same output whatever the number of threads (PLANETS_THREADS, default one\n"
       "a core). --output draws the counts against the controls' band as SVG.\n",
       {{"event", true}, {"body", true}, {"by", true}, {"key", true}, {"controls", true}, {"shuffle", true},
        {"seed", true}, {"format", true}, {"output", true}},
       commandStudy},
      {"stat", "record length, page size, keys and record count of a record file",
       "usage: planets-db stat FILE\n"
       "\n"
       "For a file of a base, a last line names the base and how it computes (its\n"
       "ephemeris: modern or classical).\n",
       {}, commandStat},
      {"copy", "copy every record file of a base into another (between engines)",
       "usage: planets-db copy SRC DST\n"
       "\n"
       "Copies OBJECTS.BTV, EVENTS.BTV, TOWNS.DSC, PLANETS.DSC, the result files\n"
       "(PLANETS.TMP, ASPECTS.TMP, PLANETS.INF) and\n"
       "the kept local times and object names of base SRC into base DST, each file in\n"
       "one transaction.\n"
       "DST is made first with planets-db init (with --engine URI for a base on a\n"
       "PostgreSQL server); its files must be empty. A dump of every file of DST is\n"
       "then the same as of SRC.\n",
       {}, commandCopy},
      {"dump", "the raw records of a record file in hexadecimal",
       "usage: planets-db dump FILE\n\nRecords in the order of key 0, 16 bytes a line.\n", {}, commandDump},
      {"sample", "generate sample objects and events (deterministic)",
       "usage: planets-db sample BASE [--objects N] [--events K] [--seed S] [--csv DIR]\n"
       "\n"
       "Objects 1 to N (default 100), each with events 1 to K (default 2): dates from\n"
       "antiquity to today in both calendars, some without a time, some with their own\n"
       "coordinates, the others at towns of BASE's TOWNS.DSC. Imported into BASE, or\n"
       "with --csv written to DIR/objects.csv and DIR/events.csv instead.\n",
       {{"objects", true}, {"events", true}, {"seed", true}, {"csv", true}},
       commandSample},
  };
  return kTable;
}

// The caller chooses the stream: standard output when help was asked for, standard error when the
// invocation was wrong. The list is made from the table, so it cannot fall out of step with the
// commands that exist.
void printOverview(std::ostream& out) {
  out << "usage: planets-db COMMAND ARGUMENTS (planets-db COMMAND --help for more)\n\n"
         "Makes, fills, inspects and searches the record files of a planets base.\n\n";
  for (const Subcommand& s : subcommands()) {
    char buf[128];
    // snprintf cuts a line at 127 characters, newline included, so a summary has to stay well
    // below that.
    std::snprintf(buf, sizeof buf, "  %-8s %s\n", s.name, s.summary);
    out << buf;
  }
  out << "\nExit codes: 0 done, 1 wrong invocation, 2 bad input or a file that cannot be used,\n"
         "4 every result of compute stored but a result file not closed cleanly.\n";
}

}  // namespace

// Expects the arguments without the program's name, the command first. It returns the exit status
// instead of ending the process, so the destructors of bases and streams run as usual.
int runPlanetsDb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    printOverview(err);
    return exitStatus(DbExitCode::usage);
  }
  // Handled before the lookup, as these words are not rows of the table. Asking for help succeeds,
  // while an empty command line prints the same text as a usage error.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview(out);
    return exitStatus(DbExitCode::ok);
  }
  // Points into the static table and so stays valid for the rest of the call. Null after the loop
  // means that no name matched.
  const Subcommand* command = nullptr;
  for (const Subcommand& s : subcommands()) {
    if (args[0] == s.name) command = &s;
  }
  if (command == nullptr) {
    err << "planets-db: unknown command \"" << args[0] << "\"\n";
    printOverview(err);
    return exitStatus(DbExitCode::usage);
  }
  try {
    // Parsing happens inside the try block because a bad option is thrown like any error of the
    // command itself. Help is tested before the command runs, so "planets-db find --help" works
    // without the options find requires.
    const Arguments parsed = parseArguments(args, command->options);
    if (parsed.help) {
      out << command->help;
      return exitStatus(DbExitCode::ok);
    }
    // The code is held back until the output has been flushed: a command can finish its work and
    // still lose the end of its text in the stream's buffer.
    const DbExitCode code = command->run(parsed, out, err);
    // An export into a file that met a full disk or a file-size limit
    // (SIGXFSZ is ignored, so the write fails instead of ending the
    // process) stops short: the command has not done its work.
    if (!out.flush()) {
      // This message goes to the error stream, as the output stream has just failed, and the
      // failure status replaces whatever code the command returned.
      err << "planets-db " << command->name
          << ": standard output could not be written in full (disk full or file-size limit?); "
             "what it received is incomplete\n";
      return exitStatus(DbExitCode::failure);
    }
    return exitStatus(code);
  } catch (const CommandError& e) {
    // A CommandError brings its own exit code. Only a usage error is followed by the help text;
    // after a data or file error it would bury the message.
    err << "planets-db " << command->name << ": " << e.message << "\n";
    if (e.exitCode == DbExitCode::usage) err << command->help;
    return exitStatus(e.exitCode);
  } catch (const std::exception& e) {
    // Anything else derived from std::exception, a failed allocation for instance, ends as a plain
    // failure with the command's name in front and no help text.
    err << "planets-db " << command->name << ": " << e.what() << "\n";
    return exitStatus(DbExitCode::failure);
  }
}

}  // namespace planets::tools
