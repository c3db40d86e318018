// modern-make-tables: tabulates the full series of the modern method's
// theories into Chebyshev segments and writes the table file that the
// program compiles in (layout in table_format.h).
//
// usage: modern-make-tables OUTPUT [--from JD] [--to JD] [--jobs N]
//
// The committed table astro/modern/tables/theories.mtab was made by
//   build/astro/modern/series/modern-make-tables astro/modern/tables/theories.mtab --jobs 6
// (1000 to 3000; about 5 minutes on 6 cores, the Moon's series costing
// 1.5 ms an evaluation; 16 MB). Each segment is the interpolating polynomial at the
// Chebyshev nodes of the first kind; the largest error of the tabulation
// against the series, measured at points between the nodes, is printed and
// written into the header.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "astro/modern/series/series.h"
#include "astro/modern/series/table_format.h"

namespace planets::modern {
namespace {

// The segment length, the number of coefficients and the unit of storage of
// each theory: chosen so that the tabulation's error stays within 0.003"
// seen from the Earth (the theories' own errors are 0.1" to 15" over the two
// millennia), with few bytes: the quanta are 1e-9 AU for the inner planets
// and the Earth, 5e-9 to 2e-8 AU for the giants, whose nearest distance is
// 4 to 29 AU, 2e-12 AU for the Moon and 1e-9 rad (0.0002") for the nutation.
struct TableSpec {
  std::uint32_t theory;
  const char* name;
  int components;
  int coefficients;
  double segmentDays;
  double quantum;  // AU or radians
};

constexpr TableSpec kSpecs[] = {
    {static_cast<std::uint32_t>(Theory::Mercury), "Mercury", 3, 18, 32.0, 1e-9},
    {static_cast<std::uint32_t>(Theory::Venus), "Venus", 3, 16, 64.0, 1e-9},
    {static_cast<std::uint32_t>(Theory::Earth), "Earth", 3, 15, 32.0, 1e-9},
    {static_cast<std::uint32_t>(Theory::Mars), "Mars", 3, 14, 64.0, 1e-9},
    {static_cast<std::uint32_t>(Theory::Jupiter), "Jupiter", 3, 14, 128.0, 5e-9},
    {static_cast<std::uint32_t>(Theory::Saturn), "Saturn", 3, 14, 128.0, 1e-8},
    {static_cast<std::uint32_t>(Theory::Uranus), "Uranus", 3, 14, 128.0, 2e-8},
    {static_cast<std::uint32_t>(Theory::Neptune), "Neptune", 3, 14, 128.0, 2e-8},
    {static_cast<std::uint32_t>(Theory::Moon), "Moon", 3, 76, 64.0, 2e-12},
    {kNutationTable, "nutation", 2, 20, 32.0, 1e-9},
};

// 0999 November 27 (Julian calendar) and 3001 January 1 (Gregorian), 0h TT:
// 1000 to 3000 with a margin for the light-time of the apparent place.
constexpr double kDefaultFrom = 2086272.5;
constexpr double kDefaultTo = 2817152.5;

void evaluate(const TableSpec& layout, double jd, double* out) {
  if (layout.theory == kNutationTable) {
    const Nutation n = seriesNutation(jd);
    out[0] = n.longitude;
    out[1] = n.obliquity;
    return;
  }
  const Vec3 v = seriesEcliptic(static_cast<Theory>(layout.theory), jd);
  for (int c = 0; c < 3; ++c) out[c] = v[c];
}

// Coefficients of one segment, component after component, degree 0 first.
std::vector<double> fitSegment(const TableSpec& layout, double start) {
  const int n = layout.coefficients;
  const int k = layout.components;
  std::vector<double> values(static_cast<std::size_t>(n * k));
  for (int i = 0; i < n; ++i) {
    const double x = std::cos(M_PI * (i + 0.5) / n);
    evaluate(layout, start + (x + 1.0) * 0.5 * layout.segmentDays, &values[static_cast<std::size_t>(i * k)]);
  }
  std::vector<double> coefficients(static_cast<std::size_t>(n * k));
  for (int c = 0; c < k; ++c) {
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += values[static_cast<std::size_t>(i * k + c)] * std::cos(M_PI * j * (i + 0.5) / n);
      coefficients[static_cast<std::size_t>(c * n + j)] = sum * (j == 0 ? 1.0 : 2.0) / n;
    }
  }
  return coefficients;
}

double chebyshev(const double* c, int n, double x) {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  for (int j = n - 1; j >= 0; --j) {
    b2 = b1;
    b1 = b0;
    b0 = 2.0 * x * b1 - b2 + c[j];
  }
  return b0 - x * b1;
}

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putF64(std::string& out, double d) {
  std::uint64_t v = 0;
  std::memcpy(&v, &d, sizeof v);
  putU64(out, v);
}
void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

struct Built {
  std::vector<std::uint32_t> offsets;
  std::string stream;
  int segments = 0;
  double worstError = 0.0;  // arc-seconds seen from the Earth, or of the angle
};

// Fits segments [first, last) in a child process and writes the raw
// coefficients to a file: the series are not safe from several threads, and
// processes need no lock.
pid_t fitInChild(const TableSpec& layout, double from, int first, int last, const std::string& path) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) _exit(2);
  for (int s = first; s < last; ++s) {
    const std::vector<double> c = fitSegment(layout, from + s * layout.segmentDays);
    if (std::fwrite(c.data(), sizeof(double), c.size(), f) != c.size()) _exit(3);
  }
  _exit(std::fclose(f) == 0 ? 0 : 4);
}

// A typical distance from the Earth, AU, to turn an error of position into
// an angle: the nearest approach for the planets, the Moon's distance.
double viewingDistance(std::uint32_t theory) {
  switch (theory) {
    case 0: return 0.55;
    case 1: return 0.26;
    case 2: return 1.0;
    case 3: return 0.37;
    case 4: return 3.9;
    case 5: return 8.0;
    case 6: return 17.3;
    case 7: return 28.8;
    case 8: return 0.0024;
    default: return 1.0;
  }
}

bool build(const TableSpec& layout, double from, double to, int jobs, const std::string& scratch, Built& out) {
  out.segments = static_cast<int>(std::ceil((to - from) / layout.segmentDays));
  const int per = (out.segments + jobs - 1) / jobs;
  std::vector<pid_t> children;
  std::vector<std::string> parts;
  for (int j = 0; j < jobs; ++j) {
    const int first = j * per;
    const int last = std::min(out.segments, first + per);
    if (first >= last) break;
    parts.push_back(scratch + "." + layout.name + "." + std::to_string(j));
    children.push_back(fitInChild(layout, from, first, last, parts.back()));
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  if (!ok) return false;
  const int n = layout.coefficients;
  const int k = layout.components;
  std::vector<double> all;
  for (const std::string& part : parts) {
    std::FILE* f = std::fopen(part.c_str(), "rb");
    if (f == nullptr) return false;
    double buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, sizeof(double), 512, f)) > 0) all.insert(all.end(), buffer, buffer + got);
    std::fclose(f);
    std::remove(part.c_str());
  }
  if (all.size() != static_cast<std::size_t>(out.segments) * n * k) return false;
  // Quantize, and measure the tabulation (fit and quantization together)
  // against the series at both ends and four points between nodes of every
  // 10th segment.
  for (int s = 0; s < out.segments; ++s) {
    out.offsets.push_back(static_cast<std::uint32_t>(out.stream.size()));
    double q[3 * kMaxCoefficients];
    for (int i = 0; i < n * k; ++i) {
      const auto units = static_cast<std::int64_t>(std::llround(all[static_cast<std::size_t>(s * n * k + i)] / layout.quantum));
      putVarint(out.stream, zigzag(units));
      q[i] = static_cast<double>(units) * layout.quantum;
    }
    if (s % 10 != 0) continue;
    for (double x : {-1.0, -0.62, -0.31, 0.28, 0.55, 1.0}) {
      double truth[3];
      evaluate(layout, from + (s + (x + 1.0) * 0.5) * layout.segmentDays, truth);
      double err2 = 0.0;
      for (int c = 0; c < k; ++c) {
        const double d = chebyshev(&q[c * n], n, x) - truth[c];
        err2 += d * d;
      }
      const double err = layout.theory == kNutationTable ? std::sqrt(err2) : std::sqrt(err2) / viewingDistance(layout.theory);
      out.worstError = std::max(out.worstError, err * 206264.80624709636);
    }
  }
  out.offsets.push_back(static_cast<std::uint32_t>(out.stream.size()));
  return true;
}

}  // namespace
}  // namespace planets::modern

int main(int argc, char** argv) {
  using namespace planets::modern;
  if (argc < 2) {
    std::fprintf(stderr, "usage: modern-make-tables OUTPUT [--from JD] [--to JD] [--jobs N]\n");
    return 2;
  }
  const std::string output = argv[1];
  double from = kDefaultFrom;
  double to = kDefaultTo;
  int jobs = 1;
  std::string command = "modern-make-tables " + output;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--from") {
      from = std::atof(argv[i + 1]);
    } else if (option == "--to") {
      to = std::atof(argv[i + 1]);
    } else if (option == "--jobs") {
      jobs = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "modern-make-tables: unknown option %s\n", option.c_str());
      return 2;
    }
    command += " " + option + " " + argv[i + 1];
  }
  if (!(to > from)) {
    std::fprintf(stderr, "modern-make-tables: --to must be after --from\n");
    return 2;
  }
  constexpr int kCount = sizeof(kSpecs) / sizeof(kSpecs[0]);
  Built built[kCount];
  std::string summary;
  for (int t = 0; t < kCount; ++t) {
    if (!build(kSpecs[t], from, to, jobs, output, built[t])) {
      std::fprintf(stderr, "modern-make-tables: tabulating %s failed; %s not written\n", kSpecs[t].name,
                   output.c_str());
      return 1;
    }
    char line[200];
    std::snprintf(line, sizeof line, "#   %-8s %6d segments of %4.0f days, %2d coefficients, %8zu bytes, error %.6f\"\n",
                  kSpecs[t].name, built[t].segments, kSpecs[t].segmentDays, kSpecs[t].coefficients,
                  built[t].stream.size(), built[t].worstError);
    summary += line;
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  std::string header = "# Chebyshev tables of the modern method's theories (VSOP87, ELP 2000-82B,\n"
                       "# IAU 2000A nutation), made by\n#   " + command + "\n";
  char range[120];
  std::snprintf(range, sizeof range, "# from JD %.1f to JD %.1f (TT); layout in astro/modern/series/table_format.h\n", from, to);
  header += range;
  header += "# Error of the tabulation against the series (seen from the Earth):\n" + summary;
  std::string blob = header;
  blob.push_back('\0');
  const std::size_t directoryAt = blob.size() + 12;
  std::size_t at = directoryAt + static_cast<std::size_t>(kCount) * kEntryBytes;
  std::string body;
  std::string directory;
  for (int t = 0; t < kCount; ++t) {
    const std::size_t offsetsAt = at + body.size();
    for (std::uint32_t o : built[t].offsets) putU32(body, o);
    const std::size_t streamAt = at + body.size();
    body += built[t].stream;
    putU32(directory, kSpecs[t].theory);
    putU32(directory, static_cast<std::uint32_t>(kSpecs[t].components));
    putU32(directory, static_cast<std::uint32_t>(kSpecs[t].coefficients));
    putU32(directory, static_cast<std::uint32_t>(built[t].segments));
    putF64(directory, from);
    putF64(directory, kSpecs[t].segmentDays);
    putF64(directory, kSpecs[t].quantum);
    putU64(directory, offsetsAt);
    putU64(directory, streamAt);
    putU64(directory, built[t].stream.size());
  }
  blob.append(kTableMagic, 4);
  putU32(blob, kTableVersion);
  putU32(blob, static_cast<std::uint32_t>(kCount));
  blob += directory;
  blob += body;
  std::FILE* f = std::fopen(output.c_str(), "wb");
  if (f == nullptr || std::fwrite(blob.data(), 1, blob.size(), f) != blob.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "modern-make-tables: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("wrote %s, %zu bytes\n", output.c_str(), blob.size());
  return 0;
}
