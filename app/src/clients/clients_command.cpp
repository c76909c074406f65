/*
 * Runs the `clients` mode on top of the connect and status functions and prints each result as one
 * JSON line. "install" and "uninstall" act on one catalogue row; another first argument, or none,
 * lists the whole catalogue with statuses.
 */
#include "clients/clients_command.h"

#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/connect.h"
#include "config/port.h"
#include "os/files.h"

namespace talvoro::clients {

namespace {

void print_line(const Json& line) {
  // Without an indent the object stays on one line, and invalid UTF-8 is replaced where dump would
  // otherwise throw.
  os::write_stdout(line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace

int run_clients_command(const std::vector<std::string>& args) {
  const std::string url = server_url();
  const std::vector<ClientSpec> catalogue = client_catalogue();
  const std::string first = args.empty() ? std::string() : args.front();
  int code = 0;
  if (first == "install" || first == "uninstall") {
    const ClientSpec* row = nullptr;
    if (args.size() > 1) {
      for (const ClientSpec& candidate : catalogue) {
        if (candidate.id == args[1]) {
          row = &candidate;
          break;
        }
      }
    }
    if (!row) {
      os::write_stderr("unknown client\n");
      return 2;
    }
    Result<void> done = first == "install" ? connect_client(*row, url) : disconnect_client(*row);
    Json line = Json::object();
    line["key"] = row->id;
    if (done) {
      // The status is read again from the files, so the line reports what the change left there.
      line["status"] = client_status(*row, url);
    } else {
      line["error"] = done.error().message;
      code = 1;
    }
    print_line(line);
  } else {
    for (const ClientSpec& row : catalogue) {
      Json line = Json::object();
      line["key"] = row.id;
      line["name"] = row.display_name;
      line["status"] = client_status(row, url);
      print_line(line);
    }
  }
  return code;
}

}  // namespace talvoro::clients
