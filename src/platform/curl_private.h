#pragma once
// What the two HTTP sessions share in libcurl's own types.  Only the platform layer's sources include this
// header: no header that the other layers include names libcurl.

#include <string_view>

#include <curl/curl.h>

#include "platform/http_types.h"

namespace corvane::platform {

// What every transfer of the program asks of libcurl, whichever session sends it: no signals, HTTP/1.1,
// compressed replies offered and decoded (zstd, gzip, ...), TLS peer and host verified (the system's store on
// Windows).
void set_standard_options(CURL* easy);

// The request header list both sessions send: each header in its order ("Name;" for an empty value, which
// libcurl would drop as "Name: "), no "Expect: 100-continue" round trip, and no form content type made up for a
// bare POST.  The caller frees the list with curl_slist_free_all.
curl_slist* build_header_list(const HttpHeaders& headers);

// Whether bytes of the request of `easy`'s transfer were written to a socket so far (on any of its connections).
bool curl_request_bytes_sent(CURL* easy);

// Whether a failed transfer may have delivered (part of) its request: false for a refused connection or an
// unresolved host, and whenever libcurl reports that no byte of the request was sent.
bool curl_may_have_reached_peer(CURL* easy, CURLcode code);

// Throws the HttpTimeoutError or HttpTransportError that matches a failed transfer of `easy`.
// `detail` is libcurl's error buffer (may be empty).
[[noreturn]] void throw_curl_error(CURL* easy, CURLcode code, std::string_view detail);

} // namespace corvane::platform
