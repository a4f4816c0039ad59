#pragma once
// A counting proxy between X clients and a local X server: clients connect to it over TCP on the
// loopback address, it passes every byte on to the server's Unix socket unchanged and counts,
// for each kind of request, how many went and how many bytes they and their replies took. A kind
// is the request's name (an extension's by the name the client asked it under), with what sets
// the server's work for the requests that draw: CreatePixmap's depth and size, PutImage's format,
// depth and size.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct RequestKindCount {
  std::uint64_t requests = 0;
  std::uint64_t request_bytes = 0;
  std::uint64_t replies = 0;
  std::uint64_t reply_bytes = 0;
  std::uint64_t errors = 0;
};

using RequestCensus = std::map<std::string, RequestKindCount>;

class XRequestProxy {
 public:
  // Proxies to the server of display number display (its socket /tmp/.X11-unix/X<display>).
  explicit XRequestProxy(int display);
  ~XRequestProxy();
  XRequestProxy(const XRequestProxy&) = delete;
  XRequestProxy& operator=(const XRequestProxy&) = delete;

  // False when no loopback port could be had.
  bool listening() const;
  // The DISPLAY value that reaches the server through the proxy ("127.0.0.1:N").
  std::string display_name() const;
  // What every connection sent so far.
  RequestCensus census() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
