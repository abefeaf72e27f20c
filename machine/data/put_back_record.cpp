#include "machine/data/put_back_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace machine {

namespace {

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

std::string exact(double v) {
  char s[64];
  std::snprintf(s, sizeof s, "%.17g", v);
  return s;
}

bool number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(s.c_str(), &end);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

void setPutBack(Tpp& pp, PutBackPlace place, const std::string& what, double x, double y, double z,
                double t) {
  pp.putBackPlace = place;
  pp.putBackWhat = what;
  pp.putBackX = x;
  pp.putBackY = y;
  pp.putBackZ = z;
  pp.pickT = t;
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
       << "t=" << exact(pp.pickT) << "\n"
       << "end\n";
  const std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + ".new~" + std::to_string(getpid()));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text.str();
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
    v[line.substr(0, eq)] = line.substr(eq + 1);
  }
  PutBackPlace place{};
  double x = 0, y = 0, z = 0, t = 0;
  if (!whole || !placeFromName(v["place"], place) || !number(v["x"], x) || !number(v["y"], y) ||
      !number(v["z"], z) || !number(v["t"], t))
    return false;
  pp.putBackPlace = place;
  pp.putBackWhat = v["part"];
  pp.putBackX = x;
  pp.putBackY = y;
  pp.putBackZ = z;
  pp.pickT = t;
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

}  // namespace machine
