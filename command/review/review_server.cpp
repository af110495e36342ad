#include "command/review/review_server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "command/errors/command_error.h"
#include "command/review/page_files.h"

namespace {

// Requests are small: a body past this is refused.
constexpr size_t kMostBody = 4096;

bool SameToken(const std::string& given, const std::string& token) {
  if (given.size() != token.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  return differ == 0;
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain; charset=utf-8");
}

// A whole number in `low` .. `high` from a parameter, or nullopt.
std::optional<int64_t> Number(const httplib::Request& req, const char* name, int64_t low, int64_t high) {
  if (!req.has_param(name)) return std::nullopt;
  const std::string text = req.get_param_value(name);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

struct Route {
  bool post;
  const char* path;
  Handler handle;
};

// The headers every answer carries, and the gate every request passes: only
// the page's own address (a name that another site points at the loopback is
// refused) and the token.
void GuardRequests(httplib::Server& server, const std::string& host, const std::string& token) {
  server.set_payload_max_length(kMostBody);
  server.set_keep_alive_max_count(100);
  server.set_pre_routing_handler([&host, &token](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' blob:; style-src 'self'; script-src 'self'; "
                   "frame-ancestors 'none'");
    const std::string given = req.has_param("t") ? req.get_param_value("t") : req.get_header_value("X-Cadenzo-Token");
    if (req.get_header_value("Host") != host || !SameToken(given, token)) {
      Refuse(res, 403, "forbidden: the page's address (with its token) is the first line cadenzo review printed");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    std::string what = "internal error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Refuse(res, 500, what);
  });
}

// A POST's handler, run once the request's body (which none of them reads:
// their words are in the query) is read and let go. A request sent with no
// length and no chunks has no body, as HTTP has it; the library would read
// one to the connection's end and refuse it, so that a bare
// `POST /api/quit` did not stop the server.
httplib::Server::HandlerWithContentReader AfterBody(Handler handle) {
  return [handle = std::move(handle)](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& content) {
    const bool hasBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    if (hasBody && !content([](const char*, size_t) { return true; })) return;
    handle(req, res);
  };
}

std::optional<PictureKind> PictureKindNamed(const std::string& name) {
  static const std::pair<const char*, PictureKind> kKinds[] = {{"input", PictureKind::INPUT},
                                                               {"top", PictureKind::TOP_FIELD},
                                                               {"bottom", PictureKind::BOTTOM_FIELD},
                                                               {"output", PictureKind::OUTPUT}};
  for (const auto& [kindName, kind] : kKinds) {
    if (name == kindName) return kind;
  }
  return std::nullopt;
}

std::string FrameRange(int64_t lastFrame) {
  return "frame is a frame number of the clip, 0 to " + std::to_string(lastFrame);
}

std::string Dropped(int64_t frame) { return "frame " + std::to_string(frame) + " is dropped: it is not written"; }

void ServePicture(ReviewSession& session, const httplib::Request& req, httplib::Response& res) {
  const int64_t lastFrame = session.FrameCount() - 1;
  const std::optional<int64_t> frame = Number(req, "frame", 0, lastFrame);
  const std::optional<int64_t> shrink = req.has_param("shrink") ? Number(req, "shrink", 1, 8) : 1;
  const std::optional<PictureKind> kind = PictureKindNamed(req.get_param_value("kind"));
  const std::string format = req.get_param_value("fmt");
  if (!kind) return Refuse(res, 400, "kind is one of input, top, bottom, output");
  if (!frame) return Refuse(res, 400, FrameRange(lastFrame));
  if (!shrink) return Refuse(res, 400, "shrink is 1 to 8");
  if (format != "png" && format != "jpg") return Refuse(res, 400, "fmt is png or jpg");
  const std::optional<std::string> picture = session.Picture(*frame, *kind, format == "png", static_cast<int32_t>(*shrink));
  if (!picture) return Refuse(res, 404, Dropped(*frame));
  // The page names the state's version in a picture's address: a picture
  // once made stays right for that address.
  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "private, max-age=86400");
  res.set_content(*picture, format == "png" ? "image/png" : "image/jpeg");
}

void ServePlanes(ReviewSession& session, const httplib::Request& req, httplib::Response& res) {
  const int64_t lastFrame = session.FrameCount() - 1;
  const std::optional<int64_t> frame = Number(req, "frame", 0, lastFrame);
  if (!frame) return Refuse(res, 400, FrameRange(lastFrame));
  const std::optional<std::string> planes = session.OutputPlanes(*frame);
  if (!planes) return Refuse(res, 404, Dropped(*frame));
  res.set_content(*planes, "application/octet-stream");
}

void ServeEdit(ReviewSession& session, const httplib::Request& req, httplib::Response& res) {
  const int64_t lastFrame = session.FrameCount() - 1;
  const std::optional<int64_t> frame = Number(req, "frame", 0, lastFrame);
  const std::string key = req.get_param_value("key");
  if (!frame) return Refuse(res, 400, FrameRange(lastFrame));
  if (key.size() != 1 || std::string("sdu12345").find(key[0]) == std::string::npos) {
    return Refuse(res, 400, "key is one of s, d, u, 1 to 5");
  }
  const bool done = session.Edit(key[0], *frame);
  res.set_content(std::string("{\"done\":") + (done ? "true" : "false") + ",\"version\":" +
                      std::to_string(session.Version()) + "}",
                  "application/json");
}

// The page's files, its state and pictures, and its corrections; `quit`
// stops the server.
std::vector<Route> Routes(ReviewSession& session, const std::string& token, const std::function<void()>& quit) {
  const auto text = [](std::string_view content, const char* type) {
    return [content, type](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(content), type); };
  };
  const auto json = [](const std::string& content, httplib::Response& res) { res.set_content(content, "application/json"); };
  const auto version = [&session] { return std::to_string(session.Version()); };
  const auto with = [&session](void (*serve)(ReviewSession&, const httplib::Request&, httplib::Response&)) {
    return [&session, serve](const httplib::Request& req, httplib::Response& res) { serve(session, req, res); };
  };
  return {
      {false, "/",
       [&token](const httplib::Request&, httplib::Response& res) {
         std::string page(PAGE_HTML);
         for (size_t at = page.find("@TOKEN@"); at != std::string::npos; at = page.find("@TOKEN@", at)) {
           page.replace(at, 7, token);
         }
         res.set_content(page, "text/html; charset=utf-8");
       }},
      {false, "/page.js", text(PAGE_JS, "text/javascript; charset=utf-8")},
      {false, "/page.css", text(PAGE_CSS, "text/css; charset=utf-8")},
      // JSON, sent as bytes: the library compresses JSON with brotli at its
      // slowest setting for a browser that takes it (1.7 s for a 10-minute
      // clip's state), which on the loopback gains nothing.
      {false, "/api/state",
       [&session](const httplib::Request&, httplib::Response& res) {
         res.set_content(session.StateJson(), "application/octet-stream");
       }},
      {false, "/api/version",
       [=](const httplib::Request&, httplib::Response& res) { json("{\"version\":" + version() + "}", res); }},
      {false, "/api/picture", with(ServePicture)},
      {false, "/api/planes", with(ServePlanes)},
      {false, "/api/overview.svg",
       [&session](const httplib::Request&, httplib::Response& res) {
         res.set_content(session.OverviewSvg(), "image/svg+xml");
       }},
      {true, "/api/edit", with(ServeEdit)},
      {true, "/api/save",
       [&session, json, version](const httplib::Request&, httplib::Response& res) {
         session.Save();
         json("{\"saved\":true,\"version\":" + version() + "}", res);
       }},
      {true, "/api/quit",
       [json, &quit](const httplib::Request&, httplib::Response& res) {
         json("{\"quit\":true}", res);
         quit();
       }},
  };
}

}  // namespace

std::string NewToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw IoError(std::string("cannot read the system's random source: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

ReviewServer::ReviewServer(int32_t port) : server_(std::make_unique<httplib::Server>()) {
  // The port is this command's alone: no SO_REUSEPORT, through which another
  // process could listen on it beside the page; SO_REUSEADDR lets a port
  // just left be taken again.
  server_->set_socket_options([](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ < 0) {
    throw IoError("cannot listen on 127.0.0.1" + (port == 0 ? std::string() : ":" + std::to_string(port)) +
                  ": the port is taken or not allowed (--port N for another)");
  }
}

ReviewServer::~ReviewServer() = default;

bool ReviewServer::Serve(ReviewSession& session, const std::string& token, std::FILE* out, std::FILE* messages) {
  // Signals that stop the command are taken by one thread, which stops the
  // server; every other thread leaves them to it.
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&stopping, s);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

  httplib::Server& server = *server_;
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  GuardRequests(server, host, token);
  std::atomic<bool> asked{false};
  const std::function<void()> quit = [&] {
    asked = true;
    server.stop();
  };
  for (Route& route : Routes(session, token, quit)) {
    if (route.post) {
      server.Post(route.path, AfterBody(std::move(route.handle)));
    } else {
      server.Get(route.path, std::move(route.handle));
    }
  }

  std::atomic<bool> waiting{true};
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopping, &signal);
    waiting = false;
    server.stop();
  });
  std::fprintf(out, "http://%s/?t=%s\n", host.c_str(), token.c_str());
  std::fflush(out);
  std::fprintf(messages, "cadenzo: the review page is at the address above; Ctrl-C stops it\n");
  std::fflush(messages);
  server.listen_after_bind();
  if (waiting) pthread_kill(waiter.native_handle(), SIGUSR1);
  waiter.join();
  pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
  return asked;
}
