#pragma once
// libcurl's process-wide set-up, which is not thread-safe: call ensure_curl_global_init() in main() (and in each
// test's set-up) before any thread starts.  Later calls do nothing.

namespace corvane::platform {

void ensure_curl_global_init();

// What every transfer of the program asks of libcurl, whichever session sends it: no signals, HTTP/1.1,
// compressed replies offered and decoded (zstd, gzip, ...), TLS peer and host verified (the system's store on
// Windows).  Takes a CURL*; kept as void* so that this header needs no curl include.
void set_standard_options(void* easy);

} // namespace corvane::platform
