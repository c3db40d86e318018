#include "tools/cli.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "files/config.h"
#include "files/cp866.h"
#include "tools/body_names.h"
#include "tools/db_base.h"
#include "tools/exporter.h"
#include "tools/finder.h"
#include "tools/importer.h"
#include "tools/input_layouts.h"
#include "tools/sample_data.h"
#include "tools/text_fields.h"

namespace planets::tools {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Arguments: positionals and --options, each option with or without a value.

struct OptionSpec {
  std::string name;  // without the leading dashes
  bool takesValue = true;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool help = false;

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  Arguments parsed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      parsed.help = true;
      continue;
    }
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2);
      std::optional<std::string> inlineValue;
      if (const auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      const OptionSpec* option = nullptr;
      for (const auto& s : specs) {
        if (s.name == name) option = &s;
      }
      if (option == nullptr) usageError("unknown option --" + name);
      if (parsed.has(name)) usageError("--" + name + " given twice");
      if (!option->takesValue) {
        if (inlineValue) usageError("--" + name + " takes no value");
        parsed.options[name] = "";
      } else if (inlineValue) {
        parsed.options[name] = *inlineValue;
      } else {
        if (i + 1 >= args.size()) usageError("--" + name + " needs a value");
        parsed.options[name] = args[++i];
      }
      continue;
    }
    parsed.positional.push_back(a);
  }
  return parsed;
}

void expectPositionals(const Arguments& a, std::size_t count) {
  if (a.positional.size() < count) usageError("too few arguments");
  if (a.positional.size() > count) usageError("unexpected argument \"" + a.positional[count] + "\"");
}

std::int64_t integerOption(const Arguments& a, const std::string& name, std::int64_t minimum, std::int64_t maximum,
                           std::int64_t fallback, bool required = false) {
  const auto v = a.value(name);
  if (!v) {
    if (required) usageError("--" + name + " is required");
    return fallback;
  }
  std::string error;
  const auto n = parseInteger(*v, minimum, maximum, error);
  if (!n) usageError("--" + name + ": " + error);
  return *n;
}

TextFormat formatOption(const Arguments& a) {
  const auto v = a.value("format");
  if (!v || *v == "csv") return TextFormat::Csv;
  if (*v == "jsonl") return TextFormat::JsonLines;
  usageError("--format: \"" + *v + "\" is neither csv nor jsonl");
}

// Degrees for --from and --to: decimal or D:M:S, 0 to 360.
double degreesOption(const Arguments& a, const std::string& name) {
  const auto v = a.value(name);
  if (!v) usageError("--" + name + " is required");
  if (!v->empty() && v->front() == '-') usageError("--" + name + ": longitudes run from 0 to 360");
  std::string error;
  // Exact whole seconds for D:M:S; decimal degrees as written.
  if (v->find(':') != std::string::npos) {
    const auto angle = parseAngle(*v, 360, error);
    if (!angle) usageError("--" + name + ": " + error);
    return static_cast<double>(angleSeconds(*angle)) / 3600.0;
  }
  if (!parseAngle(*v, 360, error)) usageError("--" + name + ": " + error);
  const double degrees = std::stod(*v);
  if (degrees > 360.0) usageError("--" + name + ": longitudes run from 0 to 360");
  return degrees;
}

// ---------------------------------------------------------------------------
// Subcommands.

const std::vector<OptionSpec> kFormatOptions = {{"format", true}};

int commandInit(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  const std::string base = withSeparator(a.positional[0]);
  const auto houseSystem = static_cast<std::uint8_t>(integerOption(a, "house-system", 0, 10, 0));

  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) fail(base + ": cannot be made (" + ec.message() + ")");

  // The data directory is written as the program will use it: a plain
  // prefix, so with the separator at its end. By default it is the base's
  // data/ folder as an absolute path, so that the program finds it from any
  // working directory.
  std::string data;
  if (const auto given = a.value("data")) {
    if (given->empty()) usageError("--data: an empty directory");
    data = withSeparator(*given);
  } else {
    data = withSeparator((fs::absolute(base, ec).lexically_normal() / "data").string());
  }
  const auto dataCp866 = utf8ToCp866(data);
  if (!dataCp866) fail(data + ": the data directory has a character that code page 866 lacks");
  if (dataCp866->size() > ConfigRecord::kDirectoryMaxLength) {
    fail(data + ": the data directory has " + std::to_string(dataCp866->size()) + " characters, at most " +
         std::to_string(ConfigRecord::kDirectoryMaxLength) + " fit in " + kConfigFileName +
         " (give a shorter one with --data)");
  }
  fs::create_directories(data, ec);
  if (ec) fail(data + ": cannot be made (" + ec.message() + ")");

  // ORNICA.CFG: the bytes the host keeps beyond the two fields survive a
  // second init; a new file has them zero. Written to a side file and
  // renamed, so a reader never sees half a record.
  const std::string configPath = base + kConfigFileName;
  ConfigRecord config;
  {
    std::ifstream existing(configPath, std::ios::binary);
    if (existing) {
      existing.read(reinterpret_cast<char*>(config.bytes.data()), ConfigRecord::kSize);
      if (existing.gcount() != static_cast<std::streamsize>(ConfigRecord::kSize)) config.bytes.fill(0);
    }
  }
  std::fill(config.bytes.begin() + ConfigRecord::kDirectoryOffset,
            config.bytes.begin() + ConfigRecord::kDirectoryOffset + ConfigRecord::kDirectoryMaxLength + 1, 0);
  config.setDataDirectoryCp866(*dataCp866);
  config.setHouseSystem(houseSystem);
  {
    const std::string side = configPath + ".new";
    std::ofstream f(side, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(config.bytes.data()), ConfigRecord::kSize);
    f.close();
    if (!f) fail(side + ": cannot be written");
    fs::rename(side, configPath, ec);
    if (ec) fail(configPath + ": cannot be written (" + ec.message() + ")");
  }
  out << "wrote " << configPath << " (data directory " << data << ", house system " << int{houseSystem} << ")\n";

  ErrorPolicy policy;
  for (const char* name : {kObjectsFileName, kEventsFileName, kTownsFileName, kBodiesFileName}) {
    const bool inBase = std::string_view(name) == kTownsFileName || std::string_view(name) == kBodiesFileName;
    const std::string path = (inBase ? base : data) + name;
    RecordFile file(path, policy);
    if (file.open() == kStatusOk) {
      out << "kept " << path << " (" << file.recordCount() << " records)\n";
    } else if (file.lastStatus() == kStatusFileNotFound) {
      const std::uint16_t length = defineInputKeys(name, file);
      if (file.create(0, length, kInputPageSize) != kStatusOk) {
        fail(path + ": cannot be created, " + describeStatus(file.lastStatus()));
      }
      if (file.open() != kStatusOk) fail(path + ": cannot be opened, " + describeStatus(file.lastStatus()));
      out << "created " << path << "\n";
    } else {
      fail(path + ": cannot be opened, " + describeStatus(file.lastStatus()));
    }
    if (std::string_view(name) == kBodiesFileName) {
      // The bodies dictionary: every code the program computes, with its name.
      if (file.recordLength() != kBodyRecordLength) {
        fail(path + ": records of " + std::to_string(file.recordLength()) + " bytes, not the bodies dictionary");
      }
      for (BodyCode code : namedBodyCodes()) {
        std::uint8_t key[2];
        storeU16(key, code);
        file.setKey(0);
        file.makeKey(key);
        if (file.perform(kOpGetEqual) == kStatusOk) continue;
        std::fill(file.recordBuffer(), file.recordBuffer() + kBodyRecordLength, 0);
        storeU16(file.recordBuffer(), code);
        setLengthPrefixedAt(file.recordBuffer(), kBodyNameOffset, bodyName(code));
        if (file.insert() != kStatusOk) fail(path + ": insert failed, " + describeStatus(file.lastStatus()));
      }
    }
    closeOrFail(file);
  }
  return kExitOk;
}

std::optional<InputKind> inputKind(const std::string& s) {
  if (s == "towns") return InputKind::Towns;
  if (s == "objects") return InputKind::Objects;
  if (s == "events") return InputKind::Events;
  return std::nullopt;
}

void printSummary(std::ostream& out, const std::string& what, const ImportSummary& s) {
  out << what << ": " << s.added << " added, " << s.updated << " updated, " << s.unchanged << " unchanged\n";
}

int commandImport(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 3);
  const auto kind = inputKind(a.positional[1]);
  if (!kind) usageError("\"" + a.positional[1] + "\": import takes towns, objects or events");
  const TextFormat format = formatOption(a);
  const std::string& source = a.positional[2];
  Base base(a.positional[0]);

  std::ifstream file;
  std::istream* in = &std::cin;
  if (source != "-") {
    file.open(source, std::ios::binary);
    if (!file) fail(source + ": cannot be opened");
    in = &file;
  }
  std::string error;
  const auto rows = readTable(*in, format, inputColumns(*kind), error);
  if (!rows) fail(source + ": " + error + "\nnothing was written");
  const ImportSummary summary = importRows(base, *kind, *rows, source, err);
  printSummary(out, base.pathOf(inputFileName(*kind)), summary);
  return kExitOk;
}

int commandExport(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 2);
  static const std::map<std::string, ExportKind> kKinds = {{"positions", ExportKind::Positions},
                                                           {"aspects", ExportKind::Aspects},
                                                           {"events", ExportKind::Events},
                                                           {"towns", ExportKind::Towns},
                                                           {"objects", ExportKind::Objects}};
  const auto it = kKinds.find(a.positional[1]);
  if (it == kKinds.end()) {
    usageError("\"" + a.positional[1] + "\": export takes positions, aspects, events, towns or objects");
  }
  ExportOptions options;
  options.format = formatOption(a);
  options.dms = a.has("dms");
  Base base(a.positional[0]);
  exportRecords(base, it->second, options, out);
  return kExitOk;
}

int commandFind(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  const auto event = static_cast<std::uint16_t>(integerOption(a, "event", 0, 65535, 0, true));
  const auto body = static_cast<BodyCode>(integerOption(a, "body", 0, 65535, 0, true));
  const double from = degreesOption(a, "from");
  const double to = degreesOption(a, "to");
  const bool helio = a.has("helio");
  const bool dms = a.has("dms");
  const TextFormat format = formatOption(a);
  Base base(a.positional[0]);
  const auto found = findPositions(base, event, body, longitudeRange(from, to), helio);
  TableWriter writer(out, format, {"object", "event_id", helio ? "helio_longitude" : "geo_longitude"});
  for (const FoundPosition& f : found) {
    writer.write({{std::to_string(f.objectNumber), true},
                  {std::to_string(f.eventId), true},
                  dms ? OutputValue{formatZodiac(f.longitude), false} : OutputValue{formatDegrees(f.longitude), true}});
  }
  return kExitOk;
}

std::unique_ptr<InspectedFile> openAnyFile(const std::string& path, ErrorPolicy& policy) {
  auto file = std::make_unique<InspectedFile>(path, policy);
  openOrFail(*file);
  return file;
}

int commandStat(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  ErrorPolicy policy;
  auto file = openAnyFile(a.positional[0], policy);
  const std::vector<std::uint8_t> block = file->statistics();
  if (block.size() < kSpecHeaderSize) fail(file->name() + ": statistics failed, " + describeStatus(file->lastStatus()));
  const std::uint16_t flags = loadU16(block.data() + kSpecFileFlags);
  out << "file: " << file->name() << "\n"
      << "record length: " << loadU16(block.data() + kSpecRecordLength) << "\n"
      << "page size: " << loadU16(block.data() + kSpecPageSize) << "\n"
      << "file flags: " << flags << ((flags & kFileVariableLength) != 0 ? " (variable-length records)" : "") << "\n"
      << "records: " << loadU32(block.data() + kSpecRecordCount) << "\n"
      << "keys: " << loadU16(block.data() + kSpecKeyCount) << "\n";
  const std::size_t segments =
      std::min<std::size_t>(loadU16(block.data() + kSpecSegmentCount), (block.size() - kSpecHeaderSize) / kSpecSegmentSize);
  int key = 0;
  bool startOfKey = true;
  for (std::size_t s = 0; s < segments; ++s) {
    const std::uint8_t* seg = block.data() + kSpecHeaderSize + s * kSpecSegmentSize;
    const std::uint16_t segFlags = loadU16(seg + kSegFlags);
    if (startOfKey) out << "key " << key << ":";
    char buf[96];
    std::snprintf(buf, sizeof buf, " (position %u, length %u, flags %02Xh", loadU16(seg + kSegPosition),
                  loadU16(seg + kSegLength), segFlags);
    out << buf;
    if ((segFlags & kKeyExtendedType) != 0) out << ", type " << int{seg[kSegExtendedType]};
    out << ")";
    startOfKey = (segFlags & kKeySegmented) == 0;
    if (startOfKey) {
      out << "\n";
      ++key;
    }
  }
  if (!startOfKey) out << "\n";
  closeOrFail(*file);
  return kExitOk;
}

int commandDump(const Arguments& a, std::ostream& out, std::ostream&) {
  expectPositionals(a, 1);
  ErrorPolicy policy;
  auto file = openAnyFile(a.positional[0], policy);
  if (file->keyCount() == 0) fail(file->name() + ": has no key to walk");
  file->setKey(0);
  std::int16_t status = file->perform(kOpGetFirst);
  int index = 0;
  while (status == kStatusOk) {
    out << "record " << ++index << " (" << file->dataLength() << " bytes)\n";
    const std::uint8_t* data = file->recordBuffer();
    for (std::size_t row = 0; row < file->dataLength(); row += 16) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04zx ", row);
      out << buf;
      for (std::size_t k = row; k < row + 16 && k < file->dataLength(); ++k) {
        std::snprintf(buf, sizeof buf, " %02x", data[k]);
        out << buf;
      }
      out << "\n";
    }
    status = file->perform(kOpGetNext);
  }
  if (status != kStatusEndOfFile) fail(file->name() + ": reading failed, " + describeStatus(status));
  closeOrFail(*file);
  return kExitOk;
}

// Town numbers of the base's dictionary, in key order.
std::vector<std::uint16_t> storedTownNumbers(Base& base) {
  std::vector<std::uint16_t> towns;
  auto file = base.open(kTownsFileName);
  file->setKey(0);
  std::int16_t status = file->perform(kOpGetFirst);
  while (status == kStatusOk) {
    towns.push_back(loadU16(file->recordBuffer()));
    status = file->perform(kOpGetNext);
  }
  if (status != kStatusEndOfFile) fail(file->name() + ": reading failed, " + describeStatus(status));
  closeOrFail(*file);
  return towns;
}

void writeRowsCsv(const std::string& path, InputKind kind, const std::vector<TableRow>& rows) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) fail(path + ": cannot be written");
  const auto& columns = inputColumns(kind);
  TableWriter writer(f, TextFormat::Csv, columns);
  for (const TableRow& row : rows) {
    std::vector<OutputValue> values;
    for (const auto& c : columns) values.push_back({std::string(row.field(c)), false});
    writer.write(values);
  }
  f.close();
  if (!f) fail(path + ": cannot be written");
}

int commandSample(const Arguments& a, std::ostream& out, std::ostream& err) {
  expectPositionals(a, 1);
  SampleOptions options;
  options.objects = static_cast<int>(integerOption(a, "objects", 1, 10000000, 100));
  options.eventsPerObject = static_cast<int>(integerOption(a, "events", 1, 100, 2));
  options.seed = static_cast<std::uint64_t>(integerOption(a, "seed", 0, INT64_MAX, 1));
  Base base(a.positional[0]);
  options.towns = storedTownNumbers(base);
  const auto objects = sampleObjectRows(options);
  const auto events = sampleEventRows(options);
  if (const auto dir = a.value("csv")) {
    const std::string d = withSeparator(*dir);
    writeRowsCsv(d + "objects.csv", InputKind::Objects, objects);
    writeRowsCsv(d + "events.csv", InputKind::Events, events);
    out << "wrote " << d << "objects.csv and " << d << "events.csv\n";
    return kExitOk;
  }
  printSummary(out, base.pathOf(kObjectsFileName), importRows(base, InputKind::Objects, objects, "sample objects", err));
  printSummary(out, base.pathOf(kEventsFileName), importRows(base, InputKind::Events, events, "sample events", err));
  return kExitOk;
}

// ---------------------------------------------------------------------------
// The table.

struct Subcommand {
  const char* name;
  const char* summary;
  const char* help;
  std::vector<OptionSpec> options;
  std::function<int(const Arguments&, std::ostream&, std::ostream&)> run;
};

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> kTable = {
      {"init", "make a base: ORNICA.CFG and the four empty input files",
       "usage: planets-db init BASE [--data DIR] [--house-system N]\n"
       "\n"
       "Writes BASE/ORNICA.CFG with the data directory and the house system, creates\n"
       "OBJECTS.BTV and EVENTS.BTV in the data directory and TOWNS.DSC and PLANETS.DSC\n"
       "(filled with the names of all body codes) in BASE. Files that exist are kept.\n"
       "\n"
       "  --data DIR          data directory (default: BASE/data/ as an absolute path);\n"
       "                      at most 79 characters with the separator\n"
       "  --house-system N    house system 0 to 10 (default 0)\n",
       {{"data", true}, {"house-system", true}},
       commandInit},
      {"import", "add or update towns, objects or events from CSV or JSON Lines",
       "usage: planets-db import BASE towns|objects|events FILE [--format csv|jsonl]\n"
       "\n"
       "Columns (CSV header row, or the keys of each JSON object):\n"
       "  towns:   town,name,latitude,longitude\n"
       "  objects: object\n"
       "  events:  object,event,event_id,date,time,town,latitude,longitude\n"
       "date is YYYY-MM-DD in historical years (-0044-03-15 is 44 BC, no year 0);\n"
       "time is HH:MM[:SS[.cc]] Universal Time, or empty for no time; town is 0 or\n"
       "empty when the event has its own latitude and longitude; angles are decimal\n"
       "degrees or D:M:S, north and east positive. A record whose key (town, object,\n"
       "event_id) is stored already is updated. Every row is checked before anything\n"
       "is written: with one wrong row, nothing is. FILE - reads standard input.\n",
       {{"format", true}},
       commandImport},
      {"export", "write the records of a file as CSV or JSON Lines",
       "usage: planets-db export BASE positions|aspects|events|towns|objects\n"
       "                         [--format csv|jsonl] [--dms]\n"
       "\n"
       "One record a line, in key order, fields decoded; angles in decimal degrees,\n"
       "or with --dms as D:MM:SS and ecliptic longitudes as sign and degrees\n"
       "(\"Gem 23:14:05\"). Events, towns and objects come out in the import columns.\n",
       {{"format", true}, {"dms", false}},
       commandExport},
      {"find", "objects whose stored longitude of a body lies in a range",
       "usage: planets-db find BASE --event N --body CODE --from DEG --to DEG\n"
       "                       [--helio] [--format csv|jsonl] [--dms]\n"
       "\n"
       "Searches PLANETS.TMP by its key on event number, body code and geocentric\n"
       "longitude (with --helio: heliocentric longitude). Both ends are included;\n"
       "--from above --to wraps past 360 (--from 350 --to 10).\n",
       {{"event", true}, {"body", true}, {"from", true}, {"to", true}, {"helio", false}, {"format", true},
        {"dms", false}},
       commandFind},
      {"stat", "record length, page size, keys and record count of a record file",
       "usage: planets-db stat FILE\n", {}, commandStat},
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

void printOverview(std::ostream& out) {
  out << "usage: planets-db COMMAND ARGUMENTS (planets-db COMMAND --help for more)\n\n"
         "Makes, fills, inspects and searches the record files of a planets base.\n\n";
  for (const Subcommand& s : subcommands()) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "  %-8s %s\n", s.name, s.summary);
    out << buf;
  }
  out << "\nExit codes: 0 done, 1 wrong invocation, 2 bad input or a file that cannot be used.\n";
}

}  // namespace

int runPlanetsDb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    printOverview(err);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview(out);
    return kExitOk;
  }
  const Subcommand* command = nullptr;
  for (const Subcommand& s : subcommands()) {
    if (args[0] == s.name) command = &s;
  }
  if (command == nullptr) {
    err << "planets-db: unknown command \"" << args[0] << "\"\n";
    printOverview(err);
    return kExitUsage;
  }
  try {
    const Arguments parsed = parseArguments(args, command->options);
    if (parsed.help) {
      out << command->help;
      return kExitOk;
    }
    return command->run(parsed, out, err);
  } catch (const CommandError& e) {
    err << "planets-db " << command->name << ": " << e.message << "\n";
    if (e.exitCode == kExitUsage) err << command->help;
    return e.exitCode;
  } catch (const std::exception& e) {
    err << "planets-db " << command->name << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace planets::tools
