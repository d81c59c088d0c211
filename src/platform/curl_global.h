#pragma once
// libcurl's process-wide set-up, which is not thread-safe: call ensure_curl_global_init() in main() (and in each
// test's set-up) before any thread starts.  Later calls do nothing.

namespace corvane::platform {

void ensure_curl_global_init();

} // namespace corvane::platform
