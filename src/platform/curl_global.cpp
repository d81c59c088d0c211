#include "platform/curl_global.h"

#include <mutex>
#include <stdexcept>

#include <curl/curl.h>

namespace corvane::platform
{

void ensure_curl_global_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("curl_global_init failed");
        // Never cleaned up: a session destroyed during static destruction must still find libcurl alive.
    });
}

} // namespace corvane::platform
