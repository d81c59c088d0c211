#pragma once
// libcurl's process-wide set-up, which is not thread-safe: call ensure_curl_global_init() in main() (and in each
// test's set-up) before any thread starts.  Later calls do nothing.

#include <curl/curl.h>

#include "platform/http_types.h"

namespace corvane::platform {

void ensure_curl_global_init();

// What every transfer of the program asks of libcurl, whichever session sends it: no signals, HTTP/1.1,
// compressed replies offered and decoded (zstd, gzip, ...), TLS peer and host verified (the system's store on
// Windows).  Takes a CURL*.
void set_standard_options(void* easy);

// The request header list both sessions send: each header in its order ("Name;" for an empty value, which
// libcurl would drop as "Name: "), no "Expect: 100-continue" round trip, and no form content type made up for a
// bare POST.  The caller frees the list with curl_slist_free_all.
curl_slist* build_header_list(const HttpHeaders& headers);

} // namespace corvane::platform
