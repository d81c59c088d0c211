/*
 * Builds a one-entry zip archive by streaming the source through zlib, so memory use does not grow
 * with the file. write_archive lays down a local header with zero sizes, the deflated data, a
 * central header and an end record. deflate_stream fills the checksum and sizes into the shared
 * Entry, after which the local header is written again over the first one. zip_single_file wraps
 * this and deletes the output when any step fails.
 */
#include "utils/zip_writer.h"
#include "utils/paths.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <limits>
#include <vector>

#include <spdlog/details/os.h>
#include <zlib.h>

namespace corvane {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_of_central_signature = 0x06054b50;
constexpr std::uint16_t version_needed = 20; // deflate
constexpr std::uint16_t flag_utf8_name = 0x0800;
constexpr std::uint16_t method_deflate = 8;

// Low byte first whatever the host's byte order, as zip requires: 0x0800 goes out as 00 08.
void put16(std::vector<char>& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::vector<char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Month and day count from 1, so the default date is 33 rather than 0.
struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1; // 1980-01-01
};

// Falls back to the default when the file time cannot be read or lies before 1980, which the
// format cannot express.
DosTime dos_time_of(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec)
        return {};
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    const std::tm tm = spdlog::details::os::localtime(t);
    if (tm.tm_year < 80)
        return {};
    DosTime d;
    // Seconds are halved to fit five bits: 13:45:30 gives 26624 + 1440 + 15 = 28079.
    d.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    d.date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return d;
}

struct Entry {
    std::string name;
    DosTime when;
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t size = 0;
};

// Both header kinds share this field order; without the name a local one takes 30 bytes and a
// central one 46. The length depends only on the name, so a local header can be rewritten in place
// once the sizes are known.
std::vector<char> header(std::uint32_t signature, const Entry& e, bool central, std::uint32_t local_offset)
{
    std::vector<char> out;
    put32(out, signature);
    if (central)
        put16(out, version_needed); // version made by
    put16(out, version_needed);
    put16(out, flag_utf8_name);
    put16(out, method_deflate);
    put16(out, e.when.time);
    put16(out, e.when.date);
    put32(out, e.crc);
    put32(out, e.compressed);
    put32(out, e.size);
    put16(out, static_cast<std::uint16_t>(e.name.size()));
    put16(out, 0); // extra field
    if (central) {
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, local_offset);
    }
    out.insert(out.end(), e.name.begin(), e.name.end());
    return out;
}

// Deflates `in` into `out` (raw deflate, as zip stores it), filling in the entry's sizes and checksum.
bool deflate_stream(std::ifstream& in, std::ofstream& out, Entry& e, std::string& error)
{
    z_stream z {};
    // Negative window bits leave out the zlib header and trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "deflateInit2 failed";
        return false;
    }
    std::array<char, 64 * 1024> input {};
    std::array<char, 64 * 1024> output {};
    // 64-bit totals, so that the limit check below still sees sizes past 32 bits.
    std::uint64_t total_in = 0;
    std::uint64_t total_out = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool ok = true;
    int flush = Z_NO_FLUSH;
    do {
        in.read(input.data(), input.size());
        const auto got = static_cast<uInt>(in.gcount());
        if (in.bad()) {
            error = "read failed";
            ok = false;
            break;
        }
        // A file of exactly 65536 bytes reaches eof only on a second, empty read; that pass, like
        // the single one for an empty file, still has to finish the stream.
        flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data()), got);
        total_in += got;
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = got;
        // A full output buffer may mean more is pending; room left over means the input is used up
        // and its buffer can be refilled.
        do {
            z.next_out = reinterpret_cast<Bytef*>(output.data());
            z.avail_out = static_cast<uInt>(output.size());
            deflate(&z, flush);
            const std::size_t have = output.size() - z.avail_out;
            out.write(output.data(), static_cast<std::streamsize>(have));
            total_out += have;
        } while (z.avail_out == 0);
        if (!out) {
            error = "write failed";
            ok = false;
            break;
        }
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    if (!ok)
        return false;
    // The largest 32-bit value is refused too, since zip reserves it to signal Zip64.
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (total_in >= limit || total_out >= limit) {
        error = "file too large for a zip archive";
        return false;
    }
    e.crc = static_cast<std::uint32_t>(crc);
    e.size = static_cast<std::uint32_t>(total_in);
    e.compressed = static_cast<std::uint32_t>(total_out);
    return true;
}

bool write_archive(const std::filesystem::path& source, const std::filesystem::path& archive, std::string& error)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error = "cannot open " + source.string();
        return false;
    }
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + archive.string();
        return false;
    }
    Entry e;
    e.name = utf8_text(source.filename());
    e.when = dos_time_of(source);
    const auto local = header(local_header_signature, e, false, 0);
    out.write(local.data(), static_cast<std::streamsize>(local.size()));
    if (!deflate_stream(in, out, e, error))
        return false;
    // Taken before seeking back, while the position is still just past the compressed data.
    const auto central_offset = static_cast<std::uint32_t>(out.tellp());
    // The sizes are known only now: rewrite the local header in place.
    const auto patched = header(local_header_signature, e, false, 0);
    out.seekp(0);
    out.write(patched.data(), static_cast<std::streamsize>(patched.size()));
    out.seekp(central_offset);
    // The only entry starts the file, so its local offset is 0.
    const auto central = header(central_header_signature, e, true, 0);
    out.write(central.data(), static_cast<std::streamsize>(central.size()));
    std::vector<char> end;
    put32(end, end_of_central_signature);
    put16(end, 0);
    put16(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, static_cast<std::uint32_t>(central.size()));
    put32(end, central_offset);
    put16(end, 0);
    out.write(end.data(), static_cast<std::streamsize>(end.size()));
    // Closing flushes buffered bytes, so a late write error shows only in the test after it.
    out.close();
    if (!out) {
        error = "write failed: " + archive.string();
        return false;
    }
    return true;
}

} // namespace

bool zip_single_file(const std::filesystem::path& source, const std::filesystem::path& archive, std::string& error)
{
    if (write_archive(source, archive, error))
        return true;
    // Both streams are closed by now; a failed removal does not throw or replace the reason in
    // `error`.
    std::error_code ec;
    std::filesystem::remove(archive, ec);
    return false;
}

} // namespace corvane
