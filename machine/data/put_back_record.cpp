/*
 * Keeps the put-back fields of a Tpp in a small text record of name=value lines, and words the
 * messages about a part still held on the nozzle. setPutBack fills the fields, writePutBackRecord
 * saves them, and readPutBackRecord restores them only from a complete record. Reading checks the
 * form alone, so putBackFits must still compare the point with this installation before anything
 * moves to it.
 */
#include "machine/data/put_back_record.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace machine {

namespace {

// These words are the file format: placeFromName compares against them, so changing one makes
// existing records unreadable.
const char* placeName(PutBackPlace p) {
  switch (p) {
    case PutBackPlace::Trash:
      return "trash";
    case PutBackPlace::TrayPocket:
      return "pocket";
    case PutBackPlace::Holder:
      return "holder";
    case PutBackPlace::Unknown:
      break;
  }
  return "unknown";
}

// "unknown" is accepted, so a record naming no place still reads; putBackFits refuses it later. An
// empty text matches nothing.
bool placeFromName(const std::string& s, PutBackPlace& p) {
  for (PutBackPlace c : {PutBackPlace::Unknown, PutBackPlace::Trash, PutBackPlace::TrayPocket,
                         PutBackPlace::Holder}) {
    if (s == placeName(c)) {
      p = c;
      return true;
    }
  }
  return false;
}

// 17 significant digits bring a double back unchanged: 0.1 is written as 0.10000000000000001.
std::string exact(double v) {
  char s[64];
  std::snprintf(s, sizeof s, "%.17g", v);
  return s;
}

// The whole text must be a number, so "1.5x" fails. Empty text needs its own test, since strtod
// would stop at its terminator as if all were read. "nan" and "inf" pass here and are caught by
// putBackFits.
bool number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

// The other placing fields and the uncounted pick keep their values; the writer skips the former
// while placing is false.
void setPutBack(Tpp& pp, PutBackPlace place, const std::string& what, double x, double y, double z,
                double t) {
  pp.putBackPlace = place;
  pp.putBackWhat = what;
  pp.putBackX = x;
  pp.putBackY = y;
  pp.putBackZ = z;
  pp.pickT = t;
  // A new put-back is a new pick: no part of it is being put down yet.
  pp.placing = false;
}

std::filesystem::path putBackRecordFile(const std::filesystem::path& systemFolder) {
  return systemFolder / "HELDPART.TXT";
}

void writePutBackRecord(const std::filesystem::path& file, const Tpp& pp) {
  std::ostringstream text;
  text << "place=" << placeName(pp.putBackPlace) << "\n"
       << "part=" << pp.putBackWhat << "\n"
       << "x=" << exact(pp.putBackX) << "\n"
       << "y=" << exact(pp.putBackY) << "\n"
       << "z=" << exact(pp.putBackZ) << "\n"
       << "t=" << exact(pp.pickT) << "\n";
  // Written only when they hold something, so that a record without them reads as before.
  if (pp.placing) {
    // The reader takes the presence of this line, even with an empty value, as the sign that a row
    // was being put down.
    text << "placingkey=" << pp.placingKey << "\n"
         << "placingpanel=" << pp.placingPanel << "\n"
         << "placingimage=" << pp.placingImage << "\n"
         << "placingpart=" << pp.placingWhat << "\n";
  }
  if (pp.uncountedFeeder != 0)
    text << "feeder=" << pp.uncountedFeeder << " " << exact(pp.uncountedCount) << "\n";
  // Must stay last: a record cut short lacks it and is refused.
  text << "end\n";
  // The temporary file sits in the same folder so that the rename stays within one file system;
  // the process id keeps two programs from sharing it.
  const std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + ".new~" + std::to_string(getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Forces the buffered text out, so that a failed write shows in the stream before the old
    // record is replaced.
    out.flush();
    if (!out) throw std::runtime_error("Can not write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("Can not write " + file.string());
  }
}

bool readPutBackRecord(const std::filesystem::path& file, Tpp& pp) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::map<std::string, std::string> v;
  bool whole = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "end") {
      whole = true;
      break;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    // Split at the first '=', so "part=A=B" keeps "A=B" as its value.
    v[line.substr(0, eq)] = line.substr(eq + 1);
  }
  PutBackPlace place{};
  double x = 0, y = 0, z = 0, t = 0;
  // A missing name yields an empty text, which both parsers refuse; a missing "part" just reads as
  // empty.
  if (!whole || !placeFromName(v["place"], place) || !number(v["x"], x) || !number(v["y"], y) ||
      !number(v["z"], z) || !number(v["t"], t))
    return false;
  // The row being put down and the pick not yet counted: absent in records of earlier
  // versions, which had neither.
  const bool placing = v.count("placingkey") != 0;
  if (placing && (v.count("placingpanel") == 0 || v.count("placingimage") == 0)) return false;
  std::int32_t feeder = 0;
  double count = 0;
  // "12 3" gives feeder 12 and count 3. Without the line feeder stays 0, which the writer treats
  // as nothing to record.
  if (const auto f = v.find("feeder"); f != v.end()) {
    std::istringstream in(f->second);
    std::string countText;
    if (!(in >> feeder >> countText) || !number(countText, count)) return false;
  }
  // Assigned only after the last check, so a refused record leaves pp untouched. Absent placing
  // fields are cleared rather than left from an earlier state.
  pp.putBackPlace = place;
  pp.putBackWhat = v["part"];
  pp.putBackX = x;
  pp.putBackY = y;
  pp.putBackZ = z;
  pp.pickT = t;
  pp.placing = placing;
  pp.placingKey = placing ? v["placingkey"] : std::string();
  pp.placingPanel = placing ? v["placingpanel"] : std::string();
  pp.placingImage = placing ? v["placingimage"] : std::string();
  pp.placingWhat = placing ? v["placingpart"] : std::string();
  pp.uncountedFeeder = feeder;
  pp.uncountedCount = count;
  return true;
}

std::string heldPartPutBackText(const Tpp& pp) {
  const std::string what = pp.putBackPlace == PutBackPlace::Holder ? "The calibration target"
                           : pp.putBackWhat.empty()                ? "A part"
                                                                   : "Part " + pp.putBackWhat;
  const char* where = "";
  switch (pp.putBackPlace) {
    case PutBackPlace::Holder:
      where = "put back in its holder";
      break;
    case PutBackPlace::TrayPocket:
      where = "put back in its tray pocket";
      break;
    case PutBackPlace::Trash:
    case PutBackPlace::Unknown:
      where = "put in the trash";
      break;
  }
  return what + " is still held on the nozzle: it is " + where + " now.";
}

std::string rowText(const platform::dbase::Cursor& row, std::string_view field) {
  const std::string text = row.getString(field);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // For "  12 " first is 2 and the last non-blank is 3, giving length 2 and "12".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string heldPartByHandText(const Tpp& pp) {
  // A record with no place here is not trusted to say it holds the calibration target either.
  const std::string what = pp.putBackPlace == PutBackPlace::Holder || pp.putBackWhat.empty()
                               ? "A part"
                               : "Part " + pp.putBackWhat;
  return what +
         " is still held on the nozzle, and this installation has no place it can go back to: "
         "take it off the nozzle by hand.";
}

bool inTravel(const PutBackPoint& p, const PutBackPlaces& here) {
  for (size_t i = 0; i < 3; ++i) {
    // NaN compares false with both limits, so it needs the finite test. The limits themselves
    // count as inside.
    if (!std::isfinite(p[i]) || p[i] < here.low[i] || p[i] > here.high[i]) return false;
  }
  return true;
}

bool putBackFits(const Tpp& pp, const PutBackPlaces& here) {
  const PutBackPoint p{pp.putBackX, pp.putBackY, pp.putBackZ};
  if (!inTravel(p, here) || !std::isfinite(pp.pickT) || std::fabs(pp.pickT) > 360) return false;
  // X and Y are judged together as a distance: 0.15 off in both is about 0.212, beyond the 0.2
  // reach. Height is judged apart.
  auto near = [&](const PutBackPoint& q) {
    return std::hypot(p[0] - q[0], p[1] - q[1]) <= kPutBackReachXY &&
           std::fabs(p[2] - q[2]) <= kPutBackReachZ;
  };
  auto any = [&](const std::vector<PutBackPoint>& points) {
    for (const PutBackPoint& q : points)
      if (near(q)) return true;
    return false;
  };
  switch (pp.putBackPlace) {
    case PutBackPlace::Trash:
      return here.trash && near(*here.trash);
    case PutBackPlace::TrayPocket:
      return any(here.pockets);
    case PutBackPlace::Holder:
      return any(here.holders);
    case PutBackPlace::Unknown:
      break;
  }
  return false;
}

}  // namespace machine
