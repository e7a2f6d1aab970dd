#include "vantok/sample.h"

#include <cstring>

#include "vantok/records.h"

namespace vantok {
namespace {

template <typename Rec>
std::string image_of(const Rec& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

}  // namespace

std::string config_image(const std::string& data_dir,
                         const std::string& temp_dir,
                         const std::string& system_name,
                         uint16_t system_number) {
  bbs_config c;
  std::memset(&c, 0, sizeof c);
  set_field(c.data_dir, data_dir);
  set_field(c.temp_dir, temp_dir);
  set_field(c.system_name, system_name);
  put_u16(c.system_number, system_number);
  return image_of(c);
}

std::string networks_image(const std::vector<sample_network>& networks) {
  std::string out;
  for (const sample_network& n : networks) {
    network_rec r;
    std::memset(&r, 0, sizeof r);
    set_field(r.name, n.name);
    set_field(r.data_dir, n.data_dir);
    put_u16(r.system_number, n.system_number);
    out += image_of(r);
  }
  return out;
}

std::string dirs_image(const std::vector<sample_dir>& dirs) {
  std::string out;
  for (const sample_dir& d : dirs) {
    dir_rec r;
    std::memset(&r, 0, sizeof r);
    set_field(r.dbname, d.dbname);
    set_field(r.path, d.path);
    put_u16(r.mask, d.mask);
    out += image_of(r);
  }
  return out;
}

std::string ini_text(const std::string& tickdir, const std::string& netnum,
                     const std::string& nodenum, const std::string& subtype,
                     const std::vector<sample_area>& areas) {
  std::string s = "[MAIN]\n";
  s += "SUBTYPE = " + subtype + "\n";
  s += "NETNUM = " + netnum + "\n";
  s += "NODENUM = " + nodenum + "\n";
  s += "TICKDIR = " + tickdir + "\n\n[AREAS]\n";
  s += "#OFAREAS = " + std::to_string(areas.size()) + "\n";
  for (size_t i = 0; i < areas.size(); ++i) {
    std::string n = std::to_string(i + 1);
    s += "AREA" + n + " = " + areas[i].tag + "\n";
    s += "AREA" + n + "DESC = " + areas[i].desc + "\n";
    s += "AREA" + n + "DIR = " + std::to_string(areas[i].dir) + "\n";
  }
  return s;
}

std::string ticket_text(const std::string& area, const std::string& file,
                        const std::string& description) {
  return "Area " + area + "\r\nOrigin 1:234/5\r\nFrom 1:234/5\r\nFile " +
         file + "\r\nDesc " + description + "\r\nCrc 00000000\r\n";
}

}  // namespace vantok
