// vantokutil: the sysop's companion to vantok. A sample BBS, readable
// listings of the binary files, a check of a BBS's set-up, and hatching a
// file into a tick directory.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tool.h"
#include "vantok/dos.h"
#include "vantok/listing.h"
#include "vantok/run.h"
#include "vantok/sample.h"

namespace {

using vantok::sample_options;

// The command list and exit statuses here are typed by hand: a new row in commands[] does not show
// up until it is added to this text too. Adjacent literals are joined by the compiler, so a source
// line that ends without \n carries on in the next literal. main prints this on standard output
// for help, and through usage_error on standard error when the command is absent or unknown.
constexpr const char* program_help =
    "vantokutil - the companion tool of VANTOK, the WWIV TIC file processor\n"
    "\n"
    "Usage: vantokutil COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  sample [--wwiv5] DIR\n"
    "                    write a complete sample BBS into DIR\n"
    "  dir FILE.DIR      list a WWIV file database\n"
    "  net LOCAL.NET     list the packet records of a LOCAL.NET\n"
    "  check [--json]    check the BBS in the current directory before a "
    "run\n"
    "  hatch TICKDIR AREA FILE DESCRIPTION [--from A] [--to A] [--pw P]\n"
    "        [--rename postfix|extension]\n"
    "                    put FILE and a ticket for it into TICKDIR\n"
    "  retry [--dry-run] [--json] [--bbs DIR] [TAG...]\n"
    "                    put refused tickets that a run would now file back\n"
    "  areas [--json] [--bbs DIR] [--net NAME] [--add TAG... | --add-all]\n"
    "                    each FTN network's file-echo list beside the\n"
    "                    board's directories; add directories for its tags\n"
    "\n"
    "vantokutil COMMAND --help tells more about each command.\n"
    "Exit status: 0 done; 1 a problem found or a file unusable; 2 bad "
    "usage;\n4 hatch, retry or areas --add found a run of VANTOK holding\n"
    "VANTOK.LCK.\n";

// The bracketed defaults (3 areas, 8 tickets, 1024 bytes) are plain text, not taken from
// sample_options, so a changed default must be repeated here. The upper limits are not listed;
// cmd_sample names them in its error message when a number is refused.
constexpr const char* sample_help =
    "Usage: vantokutil sample [--wwiv5] [--areas N] [--tickets N]\n"
    "                         [--size BYTES] DIR\n"
    "\n"
    "Writes a complete sample BBS into DIR (created when missing; it must\n"
    "not hold a CONFIG.DAT or config.json): CONFIG.DAT, VANTOK.INI with N\n"
    "areas (3), TICKETS = KEYWORDS and comments, DATA\\NETWORKS.DAT with two\n"
    "networks,\n"
    "DATA\\DIRS.DAT with a directory per area, a SYSOP and a CD-ROM\n"
    "directory, and TICK\\ with N keyword tickets (8) and their files of\n"
    "BYTES bytes (1024), each with its real Size and Crc. The last ticket\n"
    "names an unknown area; the file of the one before it is missing; the\n"
    "one before that has a Crc its file does not match; the one before that\n"
    "is a duplicate of a file its area holds already; the file of the one\n"
    "before that arrived as FILE.1, as a mailer names a file whose name is\n"
    "taken, and is found by its Size and Crc.\n"
    "All paths inside are relative: run vantok in DIR.\n"
    "\n"
    "With --wwiv5, a WWIV 5 board in lower case instead: config.json,\n"
    "data/networks.json, data/dirs.json (each area's directory binding its\n"
    "tag in area_tags), data/subs.json (the sub of type NEWFILE), VANTOK.INI\n"
    "whose first two areas are filed by their tags, and tick/ as above.\n";

// The exit status promised here comes from two places in cmd_dir: read_for_listing failing on the
// database, and dir_has_warning on its bytes. An .EXT file that cannot be read is told on standard
// error but leaves the status alone.
constexpr const char* dir_help =
    "Usage: vantokutil dir FILE.DIR\n"
    "\n"
    "Lists a WWIV file database: the header's file count and newest upload,\n"
    "then one line per record (number, name, size, date, uploader,\n"
    "description; on a WWIV 5 board the header's marker and each file's\n"
    "own date too). Under a record whose file mask has 0x0800, its extended\n"
    "description from the .EXT (.ext) file beside the database. Warns when\n"
    "the header's count disagrees with the file's length. Exit status 1\n"
    "with a warning or when the file cannot be read.\n";

// The status 1 for a record or header cut short is what net_listing reports through its second
// argument; cmd_net turns that flag into the exit status.
constexpr const char* net_help =
    "Usage: vantokutil net LOCAL.NET\n"
    "\n"
    "Lists the packet records of a LOCAL.NET: to and from system and user,\n"
    "main and minor type, time sent, the sub type of a WWIV 5 new post\n"
    "(main type 26), title, sender, date line and text.\n"
    "WWIV colour codes (byte 3 and a digit) are shown as <c1>, <c7> ...,\n"
    "other control bytes as <xHH>. Says where a record's length runs past\n"
    "the end of the file or the file ends inside a header; exit status 1\n"
    "then, or when the file cannot be read.\n";

// cmd_check also accepts the joined form --bbs=DIR. The JSON keys are spelled out here by hand, so
// a script's author relies on this text agreeing with the objects cmd_check prints.
constexpr const char* check_help =
    "Usage: vantokutil check [--json] [--bbs DIR]\n"
    "\n"
    "Run in the BBS's main directory, or name it with --bbs: reads\n"
    "CONFIG.DAT, NETWORKS.DAT, DIRS.DAT and VANTOK.INI as vantok does and\n"
    "reports every problem it can see before a run, one line each, naming\n"
    "the file and the fix: missing or short record files, unmapped drive\n"
    "letters, missing or unwritable directories (data, temporary, tick,\n"
    "network, area), every file and directory a run writes that the user\n"
    "running the check may not write (lock, log, databases, LOCAL.NET,\n"
    "work files and the directories), with the command that mends it,\n"
    "every file and directory of the board outside the tick directory\n"
    "that another user can write, with the command that leaves it to\n"
    "this user alone, areas without a tag or with a duplicate tag,\n"
    "directory and network numbers out of range, keys and sections of\n"
    "VANTOK.INI that vantok does not read (with \"did you mean\" when a\n"
    "known one is near), tickets waiting in the tick directory that\n"
    "TICKETS = LINES would misread, settings that only TICKETS = KEYWORDS\n"
    "uses. Says when tickets are not authenticated\n"
    "([LINKS] without entries). On a WWIV 5 board (config.json) it reads\n"
    "config.json, data/networks.json, data/dirs.json and data/subs.json\n"
    "instead of the .DAT files, and also reports a SUBTYPE no sub of the\n"
    "network carries, a database or local.net present only in another\n"
    "case, and an area tag bound to no directory or to two. Writes nothing.\n"
    "Its warnings come last and are no problems: announcement work files\n"
    "waiting in a 4.x board's temporary directory, which the BBS empties\n"
    "(set WORKDIR), and a WWIV 5 board without networks.\n"
    "--json prints the same as JSON, one object a line: each problem and\n"
    "warning {\"kind\",\"level\",\"file\",\"cause\",\"fix\",\"text\"}, then\n"
    "{\"kind\":\"totals\",\"problems\",\"warnings\",\"summary\"}.\n"
    "Exit status 0 when all is well, else 1.\n";

// The 60 characters for AREA are a literal here, while request_problem in hatch.cpp tests against
// wwiv5_tag_max and prints that value; the two have to move together. The rename examples follow
// binkd_name: postfix counts from 1 (NAME.EXT.1), extension from 0 (NAME.EX0).
constexpr const char* hatch_help =
    "Usage: vantokutil hatch TICKDIR AREA FILE DESCRIPTION\n"
    "                        [--from ADDRESS] [--to ADDRESS] [--pw PASSWORD]\n"
    "                        [--rename postfix|extension]\n"
    "\n"
    "Copies FILE into TICKDIR and writes a ticket for it there, every line\n"
    "by keyword as today's processors write them: Area, Origin, From, File,\n"
    "Desc, To, Size, Date, Crc (the file's CRC-32), Created, Path, Seenby,\n"
    "and Pw when a password is given. File and Desc stand on lines 4 and 5,\n"
    "so TICKETS = LINES reads the ticket too. ADDRESS is 0:0/0 unless\n"
    "given. Then run vantok to see the area work end to end. AREA may have\n"
    "up to 60 characters (a WWIV 5 board's; 4.x takes 20 by keyword, 8 by\n"
    "line number). FILE may have a long name, which a run reading tickets by\n"
    "keyword files under an 8.3 alias; by line number only a DOS 8.3 name\n"
    "is filed.\n"
    "With --rename, a FILE whose name TICKDIR holds already is copied under\n"
    "the next free name binkd would give it (postfix: NAME.EXT.1, .2 ...;\n"
    "extension: NAME.EX0, NAME.EX1 ...), its ticket still naming NAME.EXT,\n"
    "as a mailer delivers a file while another of its name waits; without\n"
    "it, a name taken is an error.\n";

// Statuses 1 and 4 and the JSON objects originate in retry_refused; cmd_retry passes them on
// unchanged, so a change there has to be carried into this text. The joined form --bbs=DIR is
// accepted as well.
constexpr const char* retry_help =
    "Usage: vantokutil retry [--dry-run] [--json] [--bbs DIR] [TAG...]\n"
    "\n"
    "In the BBS's main directory (or DIR), decides each refused ticket\n"
    "(*.BAD) of the tick directory again, as a run of vantok would decide\n"
    "it now: with the board's records, VANTOK.INI as it stands and the\n"
    "received file, Size and Crc included. Those that would now be filed\n"
    "(say after an area was added to VANTOK.INI or a password in [LINKS]\n"
    "corrected) are renamed back to .TIC, under the run's lock VANTOK.LCK,\n"
    "and the next run files them; the others stay .BAD, with the reason. A\n"
    "ticket whose .TIC name is taken stays too. With TAGs, only the\n"
    "tickets of those areas. One line per ticket: the .BAD, its area, its\n"
    "file and what became of it. --dry-run lists only and takes no lock.\n"
    "Nothing is written but the renames. --json prints the same as JSON,\n"
    "one object a line: {\"kind\":\"ticket\",\"ticket\",\"area\",\"file\",\n"
    "\"outcome\",\"now\",\"cause\",\"tic\"} each, then\n"
    "{\"kind\":\"totals\",\"tickets\",\"back\",\"dry_run\"}.\n"
    "Exit status 0 done (also when tickets stay); 1 the board, VANTOK.INI\n"
    "or the tick directory unusable, or VANTOK.LCK cannot be locked; 4 a\n"
    "run of VANTOK holds VANTOK.LCK.\n";

// A tag list after --add runs until the next option, so "--add NEWS GAMES --net X" names two tags
// and one network. As with retry, the report and the status come from the library call, here
// areas_report, and are passed on as they are.
constexpr const char* areas_help =
    "Usage: vantokutil areas [--json] [--bbs DIR] [--net NAME]\n"
    "                        [--add TAG... | --add-all]\n"
    "\n"
    "On a WWIV 5 board (config.json), for each FTN network of\n"
    "data/networks.json: its file-echo list, named in VANTOK.INI as\n"
    "[FILEECHOS] NETWORK = FILE (one \"TAG description\" a line, comments\n"
    "beginning with ; % or #; FILE relative to the network's dir), one line\n"
    "per listed tag with the directory of data/dirs.json that binds it for\n"
    "that network (or none) and what its tickets would come to; then the\n"
    "tags bound in dirs.json that the list lacks. --net shows one network.\n"
    "\n"
    "--add TAG... makes a directory for each listed tag (--add-all: for\n"
    "every listed tag without one): its files in a new directory under\n"
    "config.json's dloadsdir, its database named from the tag (8\n"
    "characters at most), appended to dirs.json with the tag bound for the\n"
    "network and WWIV's defaults for a new directory; dirs.dat is written\n"
    "beside it. The old files stay as dirs.json.bak and dirs.dat.bak. Done\n"
    "under the run's lock VANTOK.LCK; refused, with nothing changed, for a\n"
    "tag no list holds, past config.json's max_dirs and while an instance\n"
    "of the BBS is up (data/instance.dat). A tag in two networks' lists\n"
    "needs --net.\n"
    "--json prints the same as JSON, one object a line for each network,\n"
    "tag, directory added and problem (kind network, tag, added, had,\n"
    "finding; man vantokutil names their keys).\n"
    "Exit status 0 done; 1 the board, a list or VANTOK.INI unusable, or\n"
    "the adding refused; 4 a run of VANTOK holds VANTOK.LCK.\n";

// Returns 2, the status for bad usage, so that a caller can report and leave in one return
// statement. It writes to standard error, which keeps standard output free for listings and JSON.
// The help passed in should be that of the command at fault.
int usage_error(const std::string& text, const char* help) {
  std::cerr << "vantokutil: " << text << "\n\n" << help;
  return 2;
}

// main calls this before the command parses anything, so a help request is answered even when the
// other arguments are wrong or incomplete.
bool wants_help(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

// A count option's value: digits only, within max.
bool parse_count(const std::string& text, long max, long& out) {
  // Nine digits at most keeps the number within a 32-bit long (999999999 is below 2147483647), so
  // strtol below cannot overflow. An empty text is refused here because the digit loop would let
  // it through.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // out is set before the limit is tested: "100000" with max 99999 returns false but leaves 100000
  // in out, so callers must look at the result first. A sign is no digit, so the number is zero or
  // more.
  out = std::strtol(text.c_str(), nullptr, 10);
  return out <= max;
}

// Parses all arguments before write_sample_bbs touches the disk, so a usage error leaves nothing
// behind. Options and the directory may come in any order; an option left out keeps the default
// sample_options gives it.
int cmd_sample(const std::vector<std::string>& args) {
  sample_options options;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--wwiv5") {
      options.wwiv5 = true;
    } else if (a == "--areas" || a == "--tickets" || a == "--size") {
      // Must come before args[++i] below, which would otherwise read past the end when the option
      // is the last argument.
      if (i + 1 == args.size())
        return usage_error(a + " needs a number.", sample_help);
      long v = 0;
      // The limit depends on the option, and parse_count applies it inclusively: --areas 25
      // passes, --areas 26 does not. Areas also have a lower limit of 1, tested below, while
      // --tickets 0 and --size 0 are accepted.
      long max = a == "--areas" ? 25 : a == "--tickets" ? 99999 : 100000000;
      // The ++i steps onto the value and consumes it, so the error message reads the refused text
      // from args[i]. The reference a still names the option itself, since it was bound before the
      // step; the assignments below depend on that.
      if (!parse_count(args[++i], max, v) || (a == "--areas" && v < 1))
        return usage_error(a + " takes a number up to " + std::to_string(max) +
                               ", not \"" + args[i] + "\".",
                           sample_help);
      // At most one of these three tests matches. The casts follow the range check, so the value
      // is already known to be between 0 and the option's maximum.
      if (a == "--areas") options.areas = static_cast<int>(v);
      if (a == "--tickets") options.tickets = static_cast<int>(v);
      if (a == "--size") options.file_size = static_cast<size_t>(v);
    } else if (a.starts_with("-") && a.size() > 1) {
      // A lone "-" is not caught here, because of the length test, and is taken as the directory
      // name.
      return usage_error("unknown option " + a + ".", sample_help);
    } else if (dir.empty()) {
      dir = a;
    } else {
      return usage_error("one directory only.", sample_help);
    }
  }
  if (dir.empty()) return usage_error("sample needs a directory.", sample_help);
  std::string why;
  if (!vantok::write_sample_bbs(dir, options, why)) {
    std::cerr << "vantokutil: " << why << "\n";
    return 1;
  }
  // Reached only after the write succeeded. The counts come from options, so defaults are shown
  // too, and the tick directory is spelled as the chosen kind of board has it: tick for WWIV 5,
  // TICK otherwise.
  std::cout << "Wrote a sample " << (options.wwiv5 ? "WWIV 5 " : "")
            << "BBS into " << dir << ": " << options.areas << " areas, "
            << options.tickets << " tickets in "
            << (options.wwiv5 ? "tick" : "TICK") << ".\n"
            << "Try: cd " << dir << " && vantok /P\n";
  return 0;
}

// The whole file a listing is made of; false (told on standard error) when
// it cannot be read.
bool read_for_listing(const std::string& path, std::string& bytes) {
  // read_whole_file clears bytes first and, on failure, fills why with a full sentence naming the
  // path and the cause, so just the program's name is put before it.
  std::string why;
  if (vantok::read_whole_file(path, bytes, why)) return true;
  std::cerr << "vantokutil: " << why << "\n";
  return false;
}

// Reads the whole database into memory, then gives the same bytes to the listing and to the
// warning test, so the text and the exit status describe one state of the file even if a BBS
// writes to it meanwhile.
int cmd_dir(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return usage_error("dir needs one file name.", dir_help);
  std::string bytes;
  if (!read_for_listing(args[0], bytes)) return 1;
  // Its extended descriptions lie beside it, .EXT for .DIR (.ext for .dir).
  std::string ext_path, ext;
  const std::string& path = args[0];
  // The length must exceed 4 so that something stands before ".dir"; the test also keeps substr
  // from starting before the beginning of a short name. With any other extension ext and ext_path
  // stay empty and the listing is made without extended descriptions.
  if (path.size() > 4 && vantok::same_name(path.substr(path.size() - 4), ".dir")) {
    // Cuts the last three letters and keeps the dot: FILES.DIR becomes FILES.EXT and files.dir
    // becomes files.ext. The last letter alone decides the case, which matters on a file system
    // that tells cases apart.
    ext_path = path.substr(0, path.size() - 3) +
               (path.back() == 'r' ? "ext" : "EXT");
    std::string why;
    // The .EXT file is optional: when it does not exist nothing is said, and when it cannot be
    // read the message goes to standard error and the database is listed all the same.
    if (vantok::exist(ext_path) && !vantok::read_whole_file(ext_path, ext, why))
      std::cerr << "vantokutil: " << why << "\n";
  }
  std::cout << args[0] << ":\n" << vantok::dir_listing(bytes, ext, ext_path);
  // The status is taken from the database's bytes alone, after the listing has been printed, so a
  // file with a warning is still shown in full as dir_listing gives it.
  return vantok::dir_has_warning(bytes) ? 1 : 0;
}

int cmd_net(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return usage_error("net needs one file name.", net_help);
  std::string bytes;
  if (!read_for_listing(args[0], bytes)) return 1;
  // Filled in by net_listing through the pointer, so it may be read only after the listing has
  // been made. An incomplete file is still listed, with status 1 to tell a script about it.
  bool complete = true;
  std::cout << args[0] << ":\n" << vantok::net_listing(bytes, &complete);
  return complete ? 0 : 1;
}

// Into the BBS's main directory named by --bbs (nothing when none was
// given); false, told on standard error, when it cannot be had.
bool change_to_bbs(const std::string& bbs) {
  // The change applies to the whole process: relative names opened afterwards resolve in the BBS's
  // directory. That is why callers parse their arguments first and call this before any board file
  // is read. An empty name succeeds at once and leaves the current directory as it is.
  if (bbs.empty() || vantok::dos_change_dir(bbs)) return true;
  // An extra explanation for some paths, possibly empty; the "; " before it is printed only when
  // there is something to separate.
  const std::string note = vantok::drive_note(bbs);
  std::cerr << "vantokutil: cannot change to the BBS directory " << bbs
            << ": " << vantok::dos_strerror(vantok::dos_last_error())
            << (note.empty() ? "" : "; ") << note << ".\n";
  return false;
}

// Takes no positional arguments: anything besides --json and --bbs is bad usage, including a
// directory given without its option. check_bbs does the examining in the current directory, and
// the rest of this method turns its results into text or JSON.
int cmd_check(const std::vector<std::string>& args) {
  std::string bbs;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--bbs" || a.starts_with("--bbs=")) {
      // Both spellings end in the same variable: "--bbs" takes the next argument, and
      // "--bbs=/wwiv" is cut after its first 6 characters, leaving /wwiv. A missing value becomes
      // an empty string, so the one test below covers "--bbs" at the end, "--bbs=" and an explicit
      // empty argument.
      bbs = a == "--bbs" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(6);
      if (bbs.empty())
        return usage_error("--bbs needs the BBS's main directory.", check_help);
    } else {
      return usage_error("check takes only --json and --bbs DIR.", check_help);
    }
  }
  if (!change_to_bbs(bbs)) return 1;
  std::string summary;
  std::vector<vantok::check_finding> warnings;
  std::vector<std::string> areas;
  // One call yields four results: the problems as its return value, and the summary, the warnings
  // and the area lines through its arguments. They are kept apart because problems alone decide
  // the exit status.
  const std::vector<vantok::check_finding> findings =
      vantok::check_bbs(summary, warnings, &areas);
  // Worked out before the output form is chosen, so --json and plain text return the same status
  // for the same board.
  const int status = findings.empty() ? 0 : 1;
  if (json) {
    for (const vantok::check_finding& f : findings)
      std::cout << vantok::json_line(vantok::json_of(f, "problem"));
    for (const vantok::check_finding& w : warnings)
      std::cout << vantok::json_line(vantok::json_of(w, "warning"));
    // The area lines become objects of their own kind, with the same "Area ..." wording the plain
    // text uses. They come before the totals, so a reader of the stream can take the totals object
    // as its end.
    for (const std::string& a : areas)
      std::cout << vantok::json_line(
          {{"kind", "area"}, {"text", vantok::json_text("Area " + a)}});
    // Printed even when there is nothing to report, with zero counts, so an empty result can be
    // told from a run that broke off. The counts are taken from the lists just printed.
    std::cout << vantok::json_line({{"kind", "totals"},
                                    {"problems", findings.size()},
                                    {"warnings", warnings.size()},
                                    {"summary", vantok::json_text(summary)}});
    return status;
  }
  for (const vantok::check_finding& f : findings)
    std::cout << vantok::check_line(f) << "\n";
  if (!findings.empty())
    std::cout << findings.size() << " problem"
              << (findings.size() == 1 ? "" : "s") << " found.\n";
  else
    std::cout << "All is well: " << summary << "\n";
  // Warnings come last: they are no problem found, and do not change the
  // exit status.
  for (const vantok::check_finding& w : warnings)
    std::cout << "Warning: " << vantok::check_line(w) << "\n";
  // Where each area's files go, for the sysop to see at a glance.
  for (const std::string& a : areas) std::cout << "Area " << a << "\n";
  return status;
}

// A command's report as it was asked for: its lines, or an object a line.
void print_report(const vantok::tool_report& report, bool json) {
  // The report holds both forms side by side, and exactly one is printed. Nothing about the
  // outcome is added here: the callers send the error text to standard error, which leaves a JSON
  // stream with objects alone.
  if (json)
    for (const nlohmann::ordered_json& o : report.objects)
      std::cout << vantok::json_line(o);
  else
    for (const std::string& line : report.lines) std::cout << line << "\n";
}

// Splits the arguments into options and operands, takes the run's lock when it stands in a board's
// directory, and leaves the work to hatch_file. Options may stand before, between or after the
// four operands.
int cmd_hatch(const std::vector<std::string>& all) {
  vantok::hatch_options options;
  std::vector<std::string> args;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& a = all[i];
    if (a == "--rename") {
      // A missing value becomes an empty string and falls through to the error below, as does any
      // other word. Without the option, options.rename keeps its default from hatch_options.
      const std::string v = i + 1 < all.size() ? all[++i] : "";
      if (v == "postfix")
        options.rename = vantok::hatch_rename::postfix;
      else if (v == "extension")
        options.rename = vantok::hatch_rename::extension;
      else
        return usage_error("--rename needs postfix or extension.", hatch_help);
    } else if (a == "--from" || a == "--to" || a == "--pw") {
      if (i + 1 == all.size())
        return usage_error(a + " needs a value.", hatch_help);
      const std::string& v = all[++i];
      // These values go onto the ticket, which is made of lines: a line break inside one would
      // start a new line there, so it is refused, and so is an empty value.
      if (v.empty() || v.find_first_of("\r\n") != std::string::npos)
        return usage_error(a + " needs a value of one line.", hatch_help);
      (a == "--from" ? options.from
       : a == "--to" ? options.to
                     : options.pw) = v;
    } else if (a.starts_with("--")) {
      // Two dashes mark an option here, so a description such as "-5 degrees" counts as an
      // operand, unlike in sample, retry and areas, where one dash is enough.
      return usage_error("unknown option " + a + ".", hatch_help);
    } else {
      args.push_back(a);
    }
  }
  // The count must be exact. A description of several words has to be quoted: hatch TICK NEWS
  // A.ZIP New file gives five operands and is refused instead of losing a word.
  if (args.size() != 4)
    return usage_error("hatch needs TICKDIR, AREA, FILE and DESCRIPTION.",
                       hatch_help);
  // In a BBS's main directory the files go in under the lock of a run, so
  // that a run never meets a ticket half written.
  vantok::dos_lock lock;
  // Looks in the current directory, not in TICKDIR, for the configuration file of either kind of
  // board. The lock object is declared outside this block so that it lives until the function
  // returns, past the writing of both files.
  if (vantok::exist("CONFIG.DAT") || vantok::exist("config.json")) {
    std::string why;
    int status = 0;
    if (!vantok::lock_out_runs(lock, why, status)) {
      std::cerr << "vantokutil: " << why << "\n";
      // 4 says only that a run is at work; anything else is a failure.
      return status;
    }
  }
  std::string done, why;
  // hatch_file writes the copy first and the ticket last, and deletes the copy if the ticket
  // fails. For example, with FOO.ZIP and FOO.TIC already in TICKDIR, --rename postfix copies to
  // FOO.ZIP.1 when that is free, and the ticket becomes HATCH001.TIC, still naming FOO.ZIP.
  int rc = vantok::hatch_file(args[0], args[1], args[2], args[3], options, done,
                              why);
  // Status 2 means the tag, name or description was refused; hatch_file tests those before it
  // creates anything, so the directory is unchanged. Status 1 covers trouble with files or free
  // names, where the help text would not be of use.
  if (rc == 2) return usage_error(why, hatch_help);
  if (rc != 0) {
    std::cerr << "vantokutil: " << why << "\n";
    return rc;
  }
  std::cout << done << "\n";
  return 0;
}

// Words that do not begin with a dash are gathered as tags; the list stays empty when none is
// given. The decision on each ticket, the renaming and the locking belong to retry_refused.
int cmd_retry(const std::vector<std::string>& args) {
  vantok::retry_options options;
  std::string bbs;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dry-run") {
      options.dry_run = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--bbs" || a.starts_with("--bbs=")) {
      // Handles "--bbs DIR" and "--bbs=DIR" as cmd_check does: the joined form is cut after 6
      // characters, and a missing value turns into the empty string tested next.
      bbs = a == "--bbs" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(6);
      if (bbs.empty())
        return usage_error("--bbs needs the BBS's main directory.",
                           retry_help);
    } else if (a.starts_with("-")) {
      return usage_error("unknown option " + a + ".", retry_help);
    } else {
      options.tags.push_back(a);
    }
  }
  if (!change_to_bbs(bbs)) return 1;
  vantok::tool_report report;
  std::string why;
  const int rc = vantok::retry_refused(options, report, why);
  // Printed before rc is looked at, so whatever the report already holds reaches the user even
  // when the call ended with an error.
  print_report(report, json);
  if (rc != 0) std::cerr << "vantokutil: " << why << "\n";
  // Passed on as it came, so that status 4 (a run holds the lock) stays distinct from 1 for a
  // script that wants to try again later.
  return rc;
}

// Lists the networks' file-echo tags, or adds directories when --add or --add-all is given. The
// loop keeps one piece of state, in_add, which decides whether a bare word is a tag; the checks on
// how options combine wait until the loop has ended.
int cmd_areas(const std::vector<std::string>& args) {
  vantok::areas_options options;
  std::string bbs;
  bool json = false;
  bool in_add = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--bbs" || a == "--net") {
      // The first test guards the second: args[i + 1] is read only when it exists. Both are made
      // before i moves on, so the value is consumed only once it is known to be there and not
      // empty.
      if (i + 1 == args.size() || args[i + 1].empty())
        return usage_error(a + " needs a value.", areas_help);
      (a == "--bbs" ? bbs : options.net) = args[++i];
      // Another option ends the list of tags. After "--add NEWS --net X GAMES" the word GAMES is
      // refused instead of being added by accident; a second --add would open the list again.
      in_add = false;
    } else if (a == "--json") {
      json = true;
      in_add = false;
    } else if (a == "--add") {
      in_add = true;
    } else if (a == "--add-all") {
      options.add_all = true;
      in_add = false;
    } else if (a.starts_with("-")) {
      return usage_error("unknown option " + a + ".", areas_help);
    } else if (in_add) {
      // Tags are collected in the order given, and a repeated --add extends the same list.
      options.add.push_back(a);
    } else {
      return usage_error("a tag goes after --add, not \"" + a + "\".",
                         areas_help);
    }
  }
  if (in_add && options.add.empty())
    return usage_error("--add needs a tag.", areas_help);
  // Tested after the loop because the two options may come in either order.
  if (options.add_all && !options.add.empty())
    return usage_error("--add TAG... or --add-all, not both.", areas_help);
  if (!change_to_bbs(bbs)) return 1;
  vantok::tool_report report;
  std::string why;
  const int rc = vantok::areas_report(options, report, why);
  print_report(report, json);
  // Unlike cmd_retry, this allows for a failure without a message in why; printing it regardless
  // would leave a bare "vantokutil: " on standard error.
  if (rc != 0 && !why.empty()) std::cerr << "vantokutil: " << why << "\n";
  return rc;
}

// One row of the command table: it ties the word typed on the command line to the function that
// serves it and to its help.
struct command {
  const char* name;
  // Receives the arguments after the command's name; what it returns becomes the exit status of
  // the process.
  int (*run)(const std::vector<std::string>&);
  // Printed by main for --help. The function in run uses the same text for its usage errors, so
  // both must belong to the same command.
  const char* help;
};

// main searches this from the top and takes the first exact match, so names must be unique; letter
// case counts. A new command needs a row here and its lines in program_help.
constexpr command commands[] = {
    {"sample", cmd_sample, sample_help}, {"dir", cmd_dir, dir_help},
    {"net", cmd_net, net_help},          {"check", cmd_check, check_help},
    {"hatch", cmd_hatch, hatch_help},    {"retry", cmd_retry, retry_help},
    {"areas", cmd_areas, areas_help},
};

}  // namespace

// Finds the command, answers a help request itself, and otherwise hands over the remaining
// arguments and returns the command's status. Help that was asked for goes to standard output with
// status 0; the same text after a mistake goes to standard error with status 2.
int main(int argc, char** argv) {
  if (argc < 2) return usage_error("a command is needed.", program_help);
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << program_help;
    return 0;
  }
  // With argc at least 2, argv + 2 is at most argv + argc, so a command without arguments gets an
  // empty list. The early return above on argc < 2 is what makes this range valid.
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const command& c : commands) {
    if (name != c.name) continue;
    // Asked only once the command is known, so an unknown command followed by --help is still
    // reported as unknown.
    if (wants_help(args)) {
      std::cout << c.help;
      return 0;
    }
    return c.run(args);
  }
  return usage_error("unknown command \"" + name + "\".", program_help);
}
