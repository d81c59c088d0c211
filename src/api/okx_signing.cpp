/*
 * Builds the texts and headers that authenticate a request. A caller first makes the request path
 * and the body text, then passes both to signed_headers, which reads the clock, formats the time
 * and signs all of it together. The caller must send exactly the path and body it passed in, since
 * encoding either again could change the bytes and break the signature. Nothing is kept between
 * calls.
 */
#include "api/okx_signing.h"

#include <array>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fmt/format.h>

namespace corvane::api {

std::chrono::system_clock::time_point system_utc_now()
{
    return std::chrono::system_clock::now();
}

std::string okx_timestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor, not duration_cast: a time before 1970 must not round towards zero either.
    const auto ms = floor<milliseconds>(time);
    // Floors again so that millis stays within 0 to 999: 1 ms before 1970 gives secs = -1 and
    // millis = 999, hence 23:59:59.999, where truncation would give 0 and -1.
    const auto secs = floor<seconds>(ms);
    const auto millis = (ms - secs).count();
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm {};
    // gmtime_r ignores the local time zone and fills the caller's own tm, so threads share no
    // buffer. Years count from 1900 and months from 0, hence the additions below.
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::string okx_signature(std::string_view secret, std::string_view timestamp, std::string_view method,
    std::string_view request_path, std::string_view body)
{
    std::string prehash;
    prehash.reserve(timestamp.size() + method.size() + request_path.size() + body.size());
    // Joined without separators, in the order the exchange rebuilds them; a changed order or an
    // added byte gives another signature.
    prehash.append(timestamp).append(method).append(request_path).append(body);

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digest_len = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
        reinterpret_cast<const unsigned char*>(prehash.data()), prehash.size(), digest.data(), &digest_len);

    // Room for the largest digest plus the terminating NUL that EVP_EncodeBlock writes: 4 * ((64 +
    // 2) / 3) + 1 = 89 bytes. The returned length leaves out the NUL, so 32 digest bytes give 44
    // characters.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded {};
    const int encoded_len = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_len));
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(encoded_len));
}

std::string percent_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned first, because a negative char would make c >> 4 a negative index. Byte 0xE5
        // gives 14 and 5, written as %E5.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string query_text(const QueryParams& params)
{
    std::string out;
    for (const auto& [key, value] : params) {
        if (!out.empty())
            out.push_back('&');
        out.append(percent_encode(key)).push_back('=');
        out.append(percent_encode(value));
    }
    return out;
}

std::string request_path_with_query(std::string_view path, const QueryParams& params)
{
    std::string out(path);
    if (!params.empty())
        out.append("?").append(query_text(params));
    return out;
}

std::string body_text(const nlohmann::ordered_json& data)
{
    // Only null and empty containers mean no body; an empty string, 0 or false is still dumped.
    if (data.is_null() || ((data.is_object() || data.is_array()) && data.empty()))
        return {};
    return data.dump(-1, ' ', true);
}

HeaderList signed_headers(const SigningKeys& keys, std::string_view method, std::string_view request_path,
    std::string_view body, const UtcClock& clock, SignedHeadersOptions options)
{
    // An empty std::function would throw when called, so it falls back to the system clock.
    const std::string timestamp = okx_timestamp(clock ? clock() : system_utc_now());
    HeaderList headers {
        { "Content-Type", "application/json" },
        { "OK-ACCESS-KEY", keys.api_key },
        { "OK-ACCESS-SIGN", okx_signature(keys.secret_key, timestamp, method, request_path, body) },
        { "OK-ACCESS-TIMESTAMP", timestamp },
        { "OK-ACCESS-PASSPHRASE", keys.passphrase },
    };
    // This header and the next are not part of the signed text, so adding them leaves the
    // signature valid.
    if (options.with_broker && !keys.broker_id.empty())
        headers.emplace_back("x-broker-id", keys.broker_id);
    if (keys.simulated)
        headers.emplace_back("x-simulated-trading", "1");
    return headers;
}

HeaderList unsigned_headers(std::string_view body)
{
    if (body.empty())
        return {};
    return { { "Content-Type", "application/json" } };
}

} // namespace corvane::api
