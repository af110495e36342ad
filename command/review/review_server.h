// The review page's server: HTTP on 127.0.0.1 only (cpp-httplib), the page's
// files from the binary, the session's state, pictures and corrections.
// Every request carries the token printed with the address; the server runs
// until Ctrl-C (SIGINT, SIGTERM, SIGHUP) or the page's quit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "command/review/review_session.h"

// A token of 128 bits from the system's random source, as hex.
std::string NewToken();

namespace httplib {
class Server;
}

class ReviewServer {
 public:
  // Takes `port` on 127.0.0.1 (0: a free one), before the analysis, so that
  // a port taken is said at once. Throws a CommandError.
  explicit ReviewServer(int32_t port);
  ~ReviewServer();
  // Serves `session`, writes the page's address to `out` as its first line,
  // notes to `messages`. Returns when stopped; true when the page asked.
  bool Serve(ReviewSession& session, const std::string& token, std::FILE* out, std::FILE* messages);

 private:
  std::unique_ptr<httplib::Server> server_;
  int32_t port_ = 0;
};
