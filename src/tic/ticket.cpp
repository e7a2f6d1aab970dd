// Reading a ticket into its fields.
#include <string>

#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// Reads ticket line n and drops its keyword. false when the ticket cannot
// be read: the line is then not the ticket's and must not be used.
bool ticket_value(dos_file& ticket, uint16_t n, std::string& value) {
  char line[100];
  getline(n, line, &ticket);
  if (getline_failed()) return false;
  value = ssl(line, 5);
  return true;
}

}  // namespace

bool read_ticket(dos_file& stream, const std::string& path, ticket& t) {
  // The area, file and description stand on lines 1, 4 and 5.
  if (ticket_value(stream, 1, t.area) && ticket_value(stream, 4, t.file) &&
      ticket_value(stream, 5, t.desc))
    return true;
  const int err = dos_last_error();
  od_log_printf("Error reading %s: %s", path.c_str(),
                dos_strerror(err).c_str());
  return false;
}

}  // namespace vantok
