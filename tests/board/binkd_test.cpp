// VANTOK fed by a real mailer. binkd instances on the loopback, each with
// its own configuration, spool, port and FTN address: hubs that hold files
// hatched with their tickets, and the BBS's binkd that polls them with the
// example configuration. The BBS's binkd runs as the mailer's user and
// only delivers into the tick directory; the board belongs to the BBS's
// user, shared by the README's commands, and every run of VANTOK is that
// user's, as the path unit and the timer start them (while files still
// arrive, too). The test then decodes the BBS's databases and LOCAL.NET
// and compares every filed file with what the hub sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "bbs_fixture.h"
#include "board_users.h"
#include "test_text.h"
#include "vantok/bytes.h"
#include "vantok/command.h"
#include "vantok/records.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

constexpr const char* binkd = "/usr/sbin/binkd";
constexpr board_users users = recipe_users;
constexpr double session_limit = 60;  // seconds a poll may take at most
constexpr int lock_status = 4;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(c));
  return s;
}

// A port on 127.0.0.1 that nothing uses now.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Whether something listens on 127.0.0.1:port, from the kernel's table (a
// probe connection would be a session attempt in the hub's log).
bool listening(int port) {
  std::ifstream tcp("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::string line;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address == local && state == "0A") return true;
  }
  return false;
}

// Bytes that show any slip of a copy: no two blocks alike.
std::string content(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// One file a hub sends: its name as the hub holds it, the name its ticket
// gives, the area and the description.
struct sent_file {
  std::string name;
  std::string area;
  std::string description;
  size_t size;
  std::string ticket_name;  // when it differs from name: the ticket's File
};

// One binkd system.
struct mailer {
  std::string name;
  std::string dir;  // its configuration, spool and log
  std::string address;
  int port = -1;
  std::string config() const { return dir + "/binkd.cfg"; }
  std::string log() const { return dir + "/binkd.log"; }
  std::string outbox() const { return dir + "/obox"; }
};

// What every one of the systems says about itself. No defnode and no
// host lookups: a system calls only the nodes it lists, on 127.0.0.1.
std::string own_lines(const mailer& m) {
  return "domain testnet " + m.dir + "/outbound 99\n" + "address " + m.address +
         "\n" + "sysname \"" + m.name + "\"\n" +
         "sysop \"Test\"\nlocation \"Loopback\"\n"
         "nodeinfo 115200,TCP,BINKP\n" +
         "log " + m.log() + "\nloglevel 4\nconlog 0\n" + "pid-file " + m.dir +
         "/binkd.pid\n" + "iport " + std::to_string(m.port) + "\n" +
         "listen 127.0.0.1\nbindaddr 127.0.0.1\n"
         "timeout 20s\nconnect-timeout 10s\n" +
         "inbound " + m.dir + "/inbound\n";
}

// Holds the run lock of a BBS as a running VANTOK does (flock on
// VANTOK.LCK), until the object goes.
class held_lock {
 public:
  explicit held_lock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    EXPECT_GE(fd_, 0) << path << ": " << std::strerror(errno);
    if (fd_ >= 0) {
      // As a run of the BBS's user leaves it.
      fchown(fd_, uid_of(users.bbs), group_of(users));
      fchmod(fd_, 0644);
      EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    }
  }
  ~held_lock() {
    if (fd_ >= 0) close(fd_);
  }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;

 private:
  int fd_ = -1;
};

// A record of a .DIR database.
struct dir_entry {
  std::string name;  // as stored: NNNNNNNN.EEE
  uint32_t size;
  std::string description;
};

// The records after the header; a count in the header that disagrees with
// the file's length is a test failure.
std::vector<dir_entry> dir_entries(const std::string& bytes,
                                   const std::string& what) {
  std::vector<dir_entry> out;
  if (bytes.size() < sizeof(file_rec) || bytes.size() % sizeof(file_rec)) {
    ADD_FAILURE() << what << " is " << bytes.size()
                  << " bytes, not whole records";
    return out;
  }
  file_rec r;
  std::memcpy(&r, bytes.data(), sizeof r);
  size_t count = bytes.size() / sizeof r - 1;
  EXPECT_EQ(get_u32(r.file_size), count) << what << ": the header's count";
  for (size_t i = 1; i <= count; ++i) {
    std::memcpy(&r, bytes.data() + i * sizeof r, sizeof r);
    out.push_back({std::string(field_text(r.file_name)), get_u32(r.file_size),
                   std::string(field_text(r.description))});
  }
  return out;
}

// A file name as a record holds it: base and extension in 8 and 3 columns.
std::string aligned(const std::string& name) {
  std::string n = upper(name);
  size_t dot = n.find('.');
  std::string base = n.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
  base.resize(8, ' ');
  return base + "." + ext;
}

// The text of every message in LOCAL.NET; a record cut short is a failure.
std::vector<std::string> net_texts(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    packet_header h;
    if (bytes.size() - at < sizeof h) {
      ADD_FAILURE() << "LOCAL.NET ends inside a header at " << at;
      break;
    }
    std::memcpy(&h, bytes.data() + at, sizeof h);
    size_t text = at + sizeof h + 2u * get_u16(h.list_length);
    size_t end = text + get_u32(h.text_length);
    if (end > bytes.size()) {
      ADD_FAILURE() << "LOCAL.NET's record at " << at << " runs past its end";
      break;
    }
    out.push_back(bytes.substr(text, end - text));
    at = end;
  }
  return out;
}

// The value of key in a systemd unit's text: the last assignment counts,
// as systemd reads it; "" when there is none.
std::string unit_value(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  std::string value;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key + "=")) value = line.substr(key.size() + 1);
  return value;
}

// systemd's escape of a path as an instance name: the path without its
// outer slashes, '/' as '-', any other character but letters, digits,
// ':', '_' and a '.' not at the start as \xNN.
std::string escape_path(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  while (!p.empty() && p[0] == '/') p.erase(0, 1);
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '/')
      out += '-';
    else if (std::isalnum(c) || c == ':' || c == '_' || (c == '.' && i > 0))
      out += static_cast<char>(c);
    else
      out += strf("\\x%02x", c);
  }
  return out;
}

// A unit's value with its instance codes replaced: %i the instance as
// escaped, %I and %f unescaped (%f as a path), %% a '%'.
std::string expand(const std::string& value, const std::string& instance) {
  std::string plain;
  for (size_t i = 0; i < instance.size(); ++i) {
    if (instance.compare(i, 2, "\\x") == 0 && i + 3 < instance.size()) {
      plain += static_cast<char>(std::stoi(instance.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      plain += instance[i] == '-' ? '/' : instance[i];
    }
  }
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char letter = value[++i];
    out += letter == 'i'   ? instance
           : letter == 'I' ? plain
           : letter == 'f' ? "/" + plain
           : letter == '%' ? std::string("%")
                           : std::string("%") + letter;
  }
  return out;
}

// An entry of a tree as a run may leave it.
struct entry_state {
  ino_t inode;
  int64_t mtime_ns;
  uid_t owner;
  gid_t group;
  mode_t mode;
};

std::map<std::string, entry_state> tree_states(const std::string& dir) {
  std::map<std::string, entry_state> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    out[e.path().lexically_relative(dir).string()] = {
        st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
        st.st_uid, st.st_gid, st.st_mode};
  }
  return out;
}

// The directory a file of an area is filed into, and its database.
struct area_place {
  const char* dir;
  const char* database;
};
const std::map<std::string, area_place> places = {
    {"ONE", {"FILES/ONE", "DATA/ONE.DIR"}},
    {"TWO", {"FILES/TWO", "DATA/TWO.DIR"}}};

// The outcome of one poll: binkd's exit status and its console.
struct session {
  int status = -1;
  std::string console;
};

class BinkdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(binkd, X_OK) != 0)
      GTEST_SKIP() << binkd
                   << " is not installed (apt-get install binkd); the test "
                      "with a real mailer cannot run here.";
    const std::string need = make_users(users);
    if (!need.empty())
      GTEST_SKIP() << "needs " << need
                   << " to run binkd and VANTOK as two users; the test with "
                      "a real mailer cannot run here.";
    // The areas ONE and TWO; files from binkd arrive whole (see the
    // example's temp-inbound), so nothing need settle.
    bbs.areas.pop_back();  // no CD-ROM area
    std::string ini = ini_text("TICK\\", "0", "1", "7", bbs.areas);
    ini.insert(ini.find("\n\n[AREAS]"), "\nSETTLE = 0\nPOSTED = REMOVE");
    bbs.write("VANTOK.INI", ini);
    // The BBS's user's board, shared with binkd's user as the README does
    // it (which makes the example's TICK.PART).
    chmod(bbs.root().c_str(), 0755);
    owned_by(bbs.root(), users.bbs);
    run_result shared = share_board(bbs.root(), users);
    ASSERT_EQ(shared.status, 0) << shared.output;

    board = {"BBS", net.file("bbs"), "99:1/2@testnet", free_port()};
    hubs.push_back({"Hub", net.file("hub"), "99:1/1@testnet", free_port()});
    hubs.push_back(
        {"Second hub", net.file("hub2"), "99:2/1@testnet", free_port()});
    // A password of this test's own: a poll that reached another test's
    // hub, on a port taken since it was found free, fails.
    std::string password = strf("%08x", std::random_device{}());
    // Each system's own directories; for the BBS's, what Debian's binkd
    // package makes: the spool and its inbound "inb", binkd's user's.
    for (const mailer* m : {&board, &hubs[0], &hubs[1]})
      for (const char* d : {"", "/outbound", "/inbound", "/obox", "/inb"})
        fs::create_directories(m->dir + d);
    chmod(net.path().c_str(), 0755);
    owned_by(board.dir, users.ftn);

    std::string config = own_lines(board) + example_lines();
    for (const mailer& h : hubs) {
      config += "node " + h.address + " 127.0.0.1:" + std::to_string(h.port) +
                " " + password + " - - " + bbs.path("TICK") + "\n";
      write_file(h.config(), own_lines(h) + "node " + board.address +
                                 " 127.0.0.1:" + std::to_string(board.port) +
                                 " " + password + " - " + h.outbox() + "\n");
    }
    write_file(board.config(), config);
  }

  // The example's lines for the BBS's binkd, for this BBS's directories.
  std::string example_lines() {
    std::ifstream in(VANTOK_SOURCE_DIR "/examples/binkd-vantok.conf");
    std::string line, out;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // binkd's user never runs VANTOK.
      EXPECT_FALSE(line.starts_with("exec ")) << line;
      line = replace_all(line, "/srv/bbs", bbs.root());
      out += replace_all(line, "/var/spool/ftn", board.dir) + "\n";
    }
    return out;
  }

  // Gives everything under dir to user, as if that user had made it.
  static void owned_by(const std::string& dir, const char* user) {
    const passwd* pw = getpwnam(user);
    ASSERT_NE(pw, nullptr) << user;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
    chown(dir.c_str(), pw->pw_uid, pw->pw_gid);
  }

  // binkd for m: the BBS's as binkd's user, the hubs as they come.
  std::vector<std::string> binkd_args(const mailer& m,
                                      std::vector<std::string> args) const {
    if (&m != &board) return args;
    std::vector<std::string> all = {"--reuid=" + std::string(users.ftn),
                                    "--regid=" + std::string(users.ftn),
                                    "--init-groups", binkd};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  const char* binkd_program(const mailer& m) const {
    return &m == &board ? "/usr/bin/setpriv" : binkd;
  }

  // A system answering calls on its port, until the test ends.
  void start_server(const mailer& m) {
    servers.push_back(std::make_unique<background_process>(
        binkd_program(m), binkd_args(m, {"-s", m.config()}), m.dir,
        m.dir + "/console.txt"));
    ASSERT_TRUE(servers.back()->started());
    for (int tries = 0; !listening(m.port); ++tries) {
      ASSERT_LT(tries, 1000) << m.name << " does not listen";
      ASSERT_EQ(servers.back()->wait(0.01), -1)
          << m.name << " ended: " << read_file(m.log());
    }
  }

  void start_hubs(size_t count = 1) {
    for (size_t i = 0; i < count; ++i) start_server(hubs[i]);
  }

  // The hatched file and its ticket, in the hub's outbox (the file left in
  // staging when with_file is false).
  void hold(size_t hub, const sent_file& f, bool with_file = true) {
    std::string stage = net.file("stage/" + f.name);
    fs::create_directories(stage + "/tick");
    std::string name = f.ticket_name.empty() ? f.name : f.ticket_name;
    write_file(stage + "/" + name, content(f.size, seed(f)));
    run_result h = run_program(
        VANTOKUTIL_BIN,
        {"hatch", stage + "/tick", f.area, stage + "/" + name, f.description},
        stage);
    ASSERT_EQ(h.status, 0) << h.output;
    for (const auto& e : fs::directory_iterator(stage + "/tick")) {
      std::string n = e.path().filename().string();
      bool ticket = upper(n).ends_with(".TIC");
      if (!ticket && !with_file) continue;
      fs::rename(e.path(), hubs[hub].outbox() + "/" + (ticket ? n : f.name));
    }
  }

  // The file withheld by hold(..., false), sent now.
  void hold_file_now(size_t hub, const sent_file& f) {
    fs::rename(net.file("stage/" + f.name + "/tick/" + f.name),
               hubs[hub].outbox() + "/" + f.name);
  }

  // Files of one name for two areas differ too.
  static unsigned seed(const sent_file& f) {
    return static_cast<unsigned>(std::hash<std::string>{}(f.name + f.area));
  }

  // Sessions from caller to each of the callees at once (the BBS polls
  // its hubs, or a hub calls the BBS); waits for their end on the BBS's
  // side.
  session call(const mailer& caller,
               const std::vector<const mailer*>& callees) {
    std::vector<std::string> args = {"-p"};
    for (const mailer* m : callees) {
      args.push_back("-P");
      args.push_back(m->address);
    }
    args.push_back(caller.config());
    std::string console = board.dir + "/console.txt";
    auto size_of = [](const std::string& f) {
      return fs::exists(f) ? fs::file_size(f) : 0;
    };
    size_t log_at = size_of(board.log()), console_at = size_of(console);
    background_process client(binkd_program(caller), binkd_args(caller, args),
                              caller.dir, caller.dir + "/console.txt");
    session s;
    s.status = client.wait(session_limit);
    if (s.status == -1) {
      client.stop();
      ADD_FAILURE() << "the sessions took longer than " << session_limit
                    << " s";
    }
    std::string log;
    for (int tries = 0;; ++tries) {
      if (fs::exists(board.log())) log = read_file(board.log()).substr(log_at);
      size_t closed = 0;
      for (size_t at = log.find("session closed"); at != std::string::npos;
           at = log.find("session closed", at + 1))
        ++closed;
      if (closed >= callees.size()) break;
      if (tries == 100 * session_limit) {
        ADD_FAILURE() << "the BBS's sessions did not end:\n" << log;
        break;
      }
      background_process::pause(0.01);
    }
    s.console = size_of(console) > console_at
                    ? read_file(console).substr(console_at)
                    : "";
    for (const mailer* m :
         &caller == &board ? callees : std::vector<const mailer*>{&caller})
      EXPECT_TRUE(has(log, "done (to " + m->address + ", OK") ||
                  has(log, "done (from " + m->address + ", OK"))
          << log;
    return s;
  }

  // The BBS polls the hubs given, all at once.
  session poll(const std::vector<size_t>& which) {
    std::vector<const mailer*> callees;
    for (size_t i : which) callees.push_back(&hubs[i]);
    return call(board, callees);
  }

  // Every file filed once, byte-identical with what the hub sent, with its
  // record and announcement; nothing else in the areas.
  void expect_filed(const std::vector<sent_file>& files) {
    std::vector<std::string> net = net_texts(bbs.read("DATA/LOCAL.NET"));
    for (const auto& [area, place] : places) {
      std::vector<dir_entry> records;
      if (bbs.exists(place.database))
        records =
            dir_entries(bbs.read(place.database), std::string(place.database));
      std::map<std::string, std::string> in_area;  // upper-case name: bytes
      for (const auto& e : fs::directory_iterator(bbs.path(place.dir)))
        in_area[upper(e.path().filename().string())] = read_file(e.path());
      size_t expected = 0;
      for (const sent_file& f : files) {
        if (f.area != area) continue;
        ++expected;
        SCOPED_TRACE(f.name);
        std::string name = f.ticket_name.empty() ? f.name : f.ticket_name;
        auto filed = in_area.find(upper(name));
        if (filed == in_area.end()) {
          ADD_FAILURE() << name << " is not in " << place.dir;
          continue;
        }
        EXPECT_TRUE(filed->second == content(f.size, seed(f)))
            << "the filed bytes differ from the sent ones";
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const dir_entry& r) {
                                  return r.name == aligned(name) &&
                                         r.size == f.size &&
                                         r.description == f.description;
                                }),
                  1)
            << "records in " << place.database;
        EXPECT_TRUE(std::any_of(net.begin(), net.end(), [&](auto& text) {
          return text.starts_with("New Files From " + area + ". ") &&
                 has(upper(text), upper(name)) && has(text, f.description);
        })) << "no announcement in LOCAL.NET";
      }
      EXPECT_EQ(records.size(), expected) << place.database;
      EXPECT_EQ(in_area.size(), expected) << place.dir;
    }
  }

  void expect_nothing_left() {
    EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
    EXPECT_EQ(bbs.list("TICK.PART"), std::vector<std::string>{});
  }

  void one_session(bool hub_calls);

  // A run as the path unit starts it when files arrive: the BBS's user's,
  // from outside the board.
  run_result path_run() {
    return run_as(users.bbs, "022", VANTOK_BIN, {"--bbs", bbs.root(), "/P"},
                  net.path());
  }
  // A run as the timer starts it, as the BBS's user.
  run_result timer_run() {
    return run_as(users.bbs, "022", VANTOK_BIN, {"/P"}, bbs.root());
  }

  bbs_fixture bbs;
  TempDir net;
  mailer board;
  std::vector<mailer> hubs;
  std::vector<std::unique_ptr<background_process>> servers;
};

// The files of one session, whichever side calls: every one filed, and
// nothing left behind.
void BinkdTest::one_session(bool hub_calls) {
  // Sizes around the copy's 25,000-byte blocks; names in either case, and
  // one that the hub holds in lower case under an upper-case ticket.
  const std::vector<sent_file> files = {
      {"TINY.ZIP", "ONE", "One byte", 1, ""},
      {"BLOCKS.ZIP", "ONE", "Two blocks and a byte", 50001, ""},
      {"LARGE.ARJ", "TWO", "A megabyte and more", 1100000, ""},
      {"lower.zip", "TWO", "Named in lower case", 3000, ""},
      {"mixed.lzh", "ONE", "Sent in lower case", 777, "MIXED.LZH"},
  };
  for (const sent_file& f : files) hold(0, f);
  if (hub_calls)
    start_server(board);
  else
    start_hubs();
  session s = hub_calls ? call(hubs[0], {&board}) : poll({0});
  EXPECT_EQ(s.status, 0) << s.console;
  EXPECT_TRUE(fs::is_empty(hubs[0].outbox()));
  run_result r = path_run();
  EXPECT_EQ(r.status, 0) << r.output;
  expect_filed(files);
  expect_nothing_left();
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"), "Processed 5 files"));
}

TEST_F(BinkdTest, FilesOfThePollAreFiled) { one_session(false); }

TEST_F(BinkdTest, FilesOfTheHubsCallAreFiled) { one_session(true); }

TEST_F(BinkdTest, TicketBeforeItsFileIsKeptUntilTheFileComes) {
  const sent_file early = {"EARLY.ZIP", "ONE", "Its ticket came first", 40000,
                           ""};
  const sent_file other = {"OTHER.ZIP", "TWO", "Brings the hook again", 500,
                           ""};
  start_hubs();
  hold(0, early, false);
  session first = poll({0});
  EXPECT_EQ(first.status, 0) << first.console;
  EXPECT_EQ(path_run().status, 0);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{"EARLY.TIC"});
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"), "EARLY.ZIP"));
  expect_filed({});

  hold_file_now(0, early);
  hold(0, other);
  session second = poll({0});
  EXPECT_EQ(second.status, 0) << second.console;
  EXPECT_EQ(path_run().status, 0);
  expect_filed({early, other});
  expect_nothing_left();
}

TEST_F(BinkdTest, RunsWhileFilesArriveLoseAndDoubleNothing) {
  // Two uplinks, polled at once, while runs of the BBS's user go on one
  // after the other in two places at once (the path unit's, and one by
  // hand or from cron): runs meet files still arriving, tickets whose
  // files are not there yet, and each other's lock, which makes a run
  // leave at once. The timer's run takes what is left.
  std::vector<sent_file> files;
  for (int i = 0; i < 24; ++i)
    files.push_back({"OVL" + std::to_string(100 + i) + ".ZIP",
                     i % 3 ? "ONE" : "TWO", "Overlap file " + std::to_string(i),
                     static_cast<size_t>(20000 + 7919 * i), ""});
  start_hubs(2);
  for (size_t i = 0; i < files.size(); ++i) hold(i % 2, files[i]);
  const std::string stop = net.file("stop-runs");
  std::vector<std::unique_ptr<background_process>> runs;
  for (int i = 0; i < 2; ++i)
    runs.push_back(std::make_unique<background_process>(
        "/usr/bin/setpriv",
        std::vector<std::string>{
            "--reuid=" + std::string(users.bbs),
            "--regid=" + std::string(users.bbs), "--init-groups", "/bin/sh",
            "-c",
            "while :; do \"$2\" --bbs \"$3\" /P; echo \"rc=$?\"; "
            "[ ! -e \"$1\" ] || break; done",
            "sh", stop, reachable(VANTOK_BIN), bbs.root()},
        net.path(), net.file("runs" + std::to_string(i))));
  session s = poll({0, 1});
  EXPECT_EQ(s.status, 0) << s.console;
  write_file(stop, "");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i]->wait(session_limit), 0);
    // Each run's status, after what it said on standard error.
    const std::string said = read_file(net.file("runs" + std::to_string(i)));
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("rc=")) continue;
      EXPECT_TRUE(line == "rc=0" || line == "rc=" + std::to_string(lock_status))
          << said;
    }
  }
  run_result timer = timer_run();
  EXPECT_EQ(timer.status, 0) << timer.output;
  expect_filed(files);
  expect_nothing_left();
  if (HasFailure()) std::cerr << "VANTOK.LOG:\n" << bbs.read("VANTOK.LOG");
}

TEST_F(BinkdTest, RunMeetingTheLockLeavesEverythingForTheNext) {
  const std::vector<sent_file> files = {
      {"LOCKED1.ZIP", "ONE", "Waits for the lock", 30000, ""},
      {"LOCKED2.ZIP", "TWO", "Waits as well", 100, ""},
  };
  start_hubs();
  for (const sent_file& f : files) hold(0, f);
  {
    held_lock lock(bbs.path("VANTOK.LCK"));
    session s = poll({0});
    EXPECT_EQ(s.status, 0) << s.console;
    run_result r = path_run();
    EXPECT_EQ(r.status, lock_status) << r.output;
    EXPECT_TRUE(has(r.errors, "VANTOK.LCK")) << r.errors;
    EXPECT_EQ(bbs.list("TICK"),
              (std::vector<std::string>{"LOCKED1.TIC", "LOCKED1.ZIP",
                                        "LOCKED2.TIC", "LOCKED2.ZIP"}));
    expect_filed({});
  }
  run_result timer = timer_run();
  EXPECT_EQ(timer.status, 0) << timer.output;
  expect_filed(files);
  expect_nothing_left();
}

TEST_F(BinkdTest, ThePathUnitsCommandFilesAsTheBbsUser) {
  // Work files stay, so that theirs is an owner to look at too.
  bbs.write("VANTOK.INI", replace_all(bbs.read("VANTOK.INI"),
                                      "POSTED = REMOVE", "POSTED = KEEP"));
  const std::vector<sent_file> files = {
      {"UNIT1.ZIP", "ONE", "Delivered for the path unit", 30000, ""},
      {"UNIT2.ARJ", "TWO", "And one more", 700, ""},
  };
  start_hubs();
  for (const sent_file& f : files) hold(0, f);
  session s = poll({0});
  EXPECT_EQ(s.status, 0) << s.console;

  // The instance of the board, as the README's enable command names it.
  std::string instance = escape_path(bbs.root());
  if (access("/usr/bin/systemd-escape", X_OK) == 0) {
    run_result e = run_program("/usr/bin/systemd-escape",
                               {"--path", bbs.root()}, net.path());
    ASSERT_EQ(e.status, 0) << e.output;
    instance = e.output.substr(0, e.output.find('\n'));
  }
  const std::string path_unit =
      read_file(VANTOK_SOURCE_DIR "/examples/vantok@.path");
  const std::string service =
      read_file(VANTOK_SOURCE_DIR "/examples/vantok@.service");
  // The path unit watches the directory binkd delivered into.
  const std::string watched =
      expand(unit_value(path_unit, "PathChanged"), instance);
  ASSERT_TRUE(fs::exists(watched)) << watched;
  EXPECT_TRUE(fs::equivalent(watched, bbs.path("TICK"))) << watched;
  const std::vector<std::string> delivered = bbs.list("TICK");
  EXPECT_EQ(delivered.size(), 2 * files.size());
  for (const std::string& name : delivered) {
    struct stat st;
    ASSERT_EQ(stat(bbs.path("TICK/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_of(users.ftn)) << name << " is not binkd's";
  }

  // The service's command, run as systemd would run it: as its User and
  // Group (with the User's groups), its UMask, its environment file when
  // there is one, no new privileges, in /. The program is the one built.
  std::vector<std::string> words =
      command_words(expand(unit_value(service, "ExecStart"), instance));
  ASSERT_FALSE(words.empty());
  ASSERT_TRUE(words[0].ends_with("/vantok")) << words[0];
  words[0] = reachable(VANTOK_BIN);
  const auto named = [&](const std::string& value) {
    // The example's user and group are the README's names.
    return value == "bbs" ? std::string(users.bbs) : value;
  };
  const std::string user = named(expand(unit_value(service, "User"), instance));
  const std::string group =
      named(expand(unit_value(service, "Group"), instance));
  ASSERT_FALSE(user.empty());
  std::vector<std::pair<std::string, std::string>> env;
  std::string env_file =
      expand(unit_value(service, "EnvironmentFile"), instance);
  if (env_file.starts_with("-")) env_file.erase(0, 1);
  if (!env_file.empty() && fs::exists(env_file)) {
    std::istringstream lines(read_file(env_file));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#' && line.find('=') != std::string::npos)
        env.emplace_back(line.substr(0, line.find('=')),
                         line.substr(line.find('=') + 1));
  }
  std::vector<std::string> args = {"--reuid=" + user,
                                   "--regid=" + (group.empty() ? user : group),
                                   "--init-groups"};
  if (unit_value(service, "NoNewPrivileges") == "yes")
    args.push_back("--no-new-privs");
  const std::string mask = unit_value(service, "UMask");
  args.insert(args.end(),
              {"/bin/sh", "-c",
               "umask " + (mask.empty() ? std::string("0022") : mask) +
                   " && exec \"$@\"",
               "sh"});
  args.insert(args.end(), words.begin(), words.end());

  const std::map<std::string, entry_state> before = tree_states(bbs.root());
  run_result r = run_program("/usr/bin/setpriv", args, "/", env);
  EXPECT_EQ(r.status, 0) << r.output;
  expect_filed(files);
  expect_nothing_left();

  // Every entry of the board the run made or changed, the BBS's user's;
  // among them the log, the databases, LOCAL.NET, the work files and the
  // filed files.
  const std::map<std::string, entry_state> after = tree_states(bbs.root());
  std::set<std::string> written;
  for (const auto& [rel, st] : after) {
    const auto was = before.find(rel);
    if (was != before.end() && was->second.inode == st.inode &&
        was->second.mtime_ns == st.mtime_ns)
      continue;
    written.insert(rel);
    EXPECT_EQ(st.owner, uid_of(users.bbs)) << rel << " is not the BBS's user's";
  }
  std::string listed;
  for (const std::string& w : written) listed += w + "\n";
  for (const char* w :
       {"VANTOK.LOG", "DATA/ONE.DIR", "DATA/TWO.DIR", "DATA/LOCAL.NET",
        "TEMP/ONE.TMP", "TEMP/TWO.TMP", "FILES/ONE/UNIT1.ZIP",
        "FILES/TWO/UNIT2.ARJ"})
    EXPECT_TRUE(written.count(w)) << w << " not written; written:\n" << listed;
  // The tick directories stay as the README's commands made them, the
  // mailer's to deliver into.
  for (const char* d : {"TICK", "TICK.PART"}) {
    SCOPED_TRACE(d);
    const entry_state& was = before.at(d);
    const entry_state& now = after.at(d);
    EXPECT_EQ(now.owner, was.owner);
    EXPECT_EQ(now.group, was.group);
    EXPECT_EQ(now.mode, was.mode);
    EXPECT_EQ(now.mode & 07777, 02770u);
    EXPECT_EQ(now.group, getgrnam(users.tick_group().c_str())->gr_gid);
  }
}

// binkd saves a file, and a ticket, whose name is taken in the inbound
// under another name, in the style its configuration gives: the second
// file of one name, delivered while the first still waits for a run, is
// filed by its Crc under its ticket's name, its ticket read under the name
// binkd gave it.
class BinkdRenameTest : public BinkdTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(BinkdRenameTest, FileOfATakenNameIsFiledByItsCrc) {
  write_file(board.config(), read_file(board.config()) + "rename-style " +
                                 GetParam() + "\n");
  // Only a ticket read by keyword has the Size and Crc that tell the files
  // apart.
  bbs.write("VANTOK.INI", replace_all(bbs.read("VANTOK.INI"), "SETTLE = 0",
                                      "SETTLE = 0\nTICKETS = KEYWORDS"));
  const sent_file first = {"NODELIST.Z45", "ONE", "The first of the week",
                           30000, ""};
  // Of another length: one of the same length and time binkd takes for a
  // file it has, and skips.
  const sent_file second = {"NODELIST.Z45", "TWO", "The same name again",
                            31000, ""};
  start_hubs();
  hold(0, first);
  session s1 = poll({0});
  EXPECT_EQ(s1.status, 0) << s1.console;
  hold(0, second);
  session s2 = poll({0});
  EXPECT_EQ(s2.status, 0) << s2.console;
  const std::vector<std::string> delivered = bbs.list("TICK");
  ASSERT_EQ(delivered.size(), 4u) << "binkd overwrote a file";
  EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(),
                          [](const std::string& n) {
                            return upper(n).ends_with(".TIC");
                          }),
            2);

  run_result r = path_run();
  EXPECT_EQ(r.status, 0) << r.output;
  expect_filed({first, second});
  expect_nothing_left();
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, "NODELIST.Z45 named in TICK") &&
              has(log, "; its Size and Crc match."))
      << log;
}

// binkd 1.1 spells its extension style "extenstion"; "extension" is a
// syntax error to it.
INSTANTIATE_TEST_SUITE_P(Styles, BinkdRenameTest,
                         ::testing::Values("postfix", "extenstion"));

}  // namespace
}  // namespace vantok::test
