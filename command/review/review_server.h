// The review page's server: HTTP on 127.0.0.1 only (cpp-httplib), the page's
// files from the binary, the session's state, pictures and corrections.
// Every request carries the token printed with the address; the server runs
// until Ctrl-C (SIGINT, SIGTERM, SIGHUP) or the page's quit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "command/review/review_session.h"

// A token of 128 bits from the system's random source, as hex.
std::string NewToken();

// Serves `session` on `port` (0: a free one), writes the page's address to
// `out` as its first line, notes to `messages`. Returns when stopped; true
// when the page asked. Throws a CommandError when it cannot listen.
bool ServeReview(ReviewSession& session, int32_t port, const std::string& token, std::FILE* out,
                 std::FILE* messages);
