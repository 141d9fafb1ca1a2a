// serve's lines in tarvik --help, which the program without the web server
// gives too.
#include "commands/columns.h"
#include "web/serve_command.h"

std::string ServeHelp() {
  return "  " + Wrapped("serve [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE] [--token-file FILE]", 74, 6) +
         "\n      " + Wrapped("Serve the user base as a web page, by default on 127.0.0.1:8023.", 74, 6) + "\n";
}
