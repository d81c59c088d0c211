#pragma once
// What both HTTP sessions (blocking and asynchronous) hand over: ordered headers and a reply.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvane::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    long status = 0;
    std::string body; // decoded (zstd, gzip, ...)
    std::chrono::duration<double> elapsed {}; // from sending the request to the end of the reply
};

} // namespace corvane::platform
