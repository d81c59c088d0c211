/*
 * Prepares libcurl once per process, and supplies the options and header list that a session puts
 * on its easy handle.
 */
#include "platform/curl_global.h"

#include <mutex>
#include <stdexcept>

#include "platform/curl_private.h"

namespace corvane::platform {

void ensure_curl_global_init()
{
    static std::once_flag once;
    // If the lambda throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("curl_global_init failed");
        // Never cleaned up: a session destroyed during static destruction must still find libcurl alive.
    });
}

void set_standard_options(CURL* easy)
{
    // Without this, libcurl may use signals to time out name lookups, which is unsafe with
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
}

curl_slist* build_header_list(const HttpHeaders& headers)
{
    curl_slist* list = nullptr;
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // libcurl copies the text, so line may die each turn.
        list = curl_slist_append(list, line.c_str());
        // Case is ignored, so a caller's "content-type" also prevents the removal line below.
        if (curl_strequal(name.c_str(), "Content-Type"))
            has_content_type = true;
    }
    list = curl_slist_append(list, "Expect:");
    if (!has_content_type)
        list = curl_slist_append(list, "Content-Type:");
    return list;
}

} // namespace corvane::platform
