/*
 * Exercises logging from the macro call to the bytes on disk. Tests of the files run
 * setup_logger_under on a temporary folder, log, and read the dated files back; others attach a
 * capture object or drive a DailyFileSink directly with chosen times. The sinks belong to the
 * whole process and outlive a test, so a test that counts them sets them up or removes them first.
 * Timing tests measure with a fake clock that the measured function itself moves. The executable
 * can also run as a child process that logs while it exits.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTimer>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "support/log_capture.h"
#include "utils/daily_file_sink.h"
#include "utils/last_resort.h"
#include "utils/logger.h"

using namespace corvane;
namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

namespace {

// Counts how often a record's message is put into text.
struct Formatted {
    // A pointer, because the formatter gets the value as const and must still raise the test's own
    // counter.
    int* count;
};

} // namespace

// A specialisation must stand in a namespace that encloses fmt, so the unnamed namespace is closed
// before it and reopened after it.
template<> struct fmt::formatter<Formatted> : fmt::formatter<std::string_view> {
    auto format(const Formatted& value, fmt::format_context& ctx) const
    {
        ++*value.count;
        return fmt::formatter<std::string_view>::format("formatted", ctx);
    }
};

namespace {

TimePoint local_time(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    std::tm tm {};
    // tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// Expands the date with the sink's own function, so the names the tests look for follow the same
// rule as the names it writes.
QString today()
{
    return QString::fromStdString(
        DailyFileSink::dated_path("{time:YYYY-MM-DD}", std::chrono::system_clock::now()).string());
}

QStringList read_lines(const fs::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    // A missing file gives one marker line instead of an empty list, so a failed check that prints
    // the lines also names the file.
    if (!f.open(QIODevice::ReadOnly))
        return { QStringLiteral("<missing %1>").arg(f.fileName()) };
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Each record ends in a newline, so the split leaves an empty last piece: "a\n" gives "a" and
    // "", and the second is dropped. An empty file gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool any_line_ends_with(const QStringList& lines, const QString& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(text); });
}

void set_age(const fs::path& file, TimePoint now, int days)
{
    // The temporary stream is closed at the end of this statement. The time must be set after
    // that, since a later write would make the file new again.
    std::ofstream(file) << "old\n";
    fs::last_write_time(file, std::chrono::file_clock::from_sys(now - std::chrono::hours(24) * days));
}

// The one entry of a zip archive, inflated; checks the checksum and the central directory on the way.
QByteArray unzip_single(const fs::path& archive, QString* name)
{
    QFile f(QString::fromStdString(archive.string()));
    if (!f.open(QIODevice::ReadOnly))
        return "<no archive>";
    const QByteArray zip = f.readAll();
    // Zip numbers are little-endian: the bytes 50 4b 03 04 read as 0x04034b50. Going through uchar
    // keeps bytes above 0x7f from being sign-extended into the upper bits.
    auto u16 = [&](int at) { return quint16(uchar(zip[at]) | uchar(zip[at + 1]) << 8); };
    auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // 52 bytes is the 30-byte local header plus the 22-byte end record, so the fixed reads below
    // stay inside the array. Method 8 is deflate.
    if (zip.size() < 52 || u32(0) != 0x04034b50 || u16(8) != 8)
        return "<bad local header>";
    // Checksum and sizes come from the local header, so the archive has to store them there and
    // not in a descriptor after the data.
    const quint32 crc = u32(14), csize = u32(18), usize = u32(22);
    const int name_len = u16(26), extra_len = u16(28);
    *name = QString::fromUtf8(zip.mid(30, name_len));
    const int data_at = 30 + name_len + extra_len;
    // The end record is taken to be the last 22 bytes, which holds as long as the archive has no
    // trailing comment.
    const int eocd = zip.size() - 22;
    // Besides its signature, the end record must count one entry, and the offset it stores must
    // lead to a central directory header.
    if (u32(eocd) != 0x06054b50 || u16(eocd + 10) != 1 || u32(u32(eocd + 16)) != 0x02014b50)
        return "<bad directory>";
    QByteArray out(int(usize), '\0');
    z_stream z {};
    // Negative window bits select raw deflate, since a zip entry carries no zlib header or
    // trailer.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + data_at));
    z.avail_in = csize;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = usize;
    // The output buffer has exactly the stated size, so data that is cut short or longer than
    // stated does not end in Z_STREAM_END.
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return "<inflate failed>";
    if (crc32(0, reinterpret_cast<const Bytef*>(out.constData()), usize) != crc)
        return "<bad crc>";
    return out;
}

// Points the process's standard output at a file, or closes it, for as long as it lives.
class StdoutRedirect {
public:
    explicit StdoutRedirect(const QString& file = {})
    {
        // Text still buffered belongs to the old target, so it is flushed before the descriptor
        // changes.
        std::fflush(stdout);
        _saved = dup(STDOUT_FILENO);
        if (file.isEmpty()) {
            // This frees descriptor 1, and the next file opened in the process may take that
            // number.
            close(STDOUT_FILENO);
        } else {
            const int fd = open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    }
    // Flushes while descriptor 1 still points at the file, then restores the old target. Tests
    // therefore read the file after the redirect's block has ended.
    ~StdoutRedirect()
    {
        std::fflush(stdout);
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
    }

private:
    int _saved;
};

QString strip_colours(QString text)
{
    // Matches an escape, "[", digits and semicolons, then "m", so "\033[31;1mERROR" becomes
    // "ERROR".
    static const QRegularExpression codes(QStringLiteral("\033\\[[0-9;]*m"));
    return text.remove(codes);
}

// The time is a static that moves through advance and is not reset between tests, so measurements
// rest on differences between two readings.
struct FakeClock {
    using duration = std::chrono::duration<double>;
    using time_point = std::chrono::time_point<FakeClock, duration>;
    static inline time_point current {};
    static time_point now() { return current; }
    static void advance(double seconds) { current += duration(seconds); }
};

QCoro::Task<int> slow_double(int x, double first, double second)
{
    // The clock moves once before and once after a real suspension. A timer that stopped when the
    // task first suspended would miss the second part.
    FakeClock::advance(first);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    FakeClock::advance(second);
    if (x < 0)
        throw std::runtime_error("negative");
    co_return 2 * x;
}

// QCoro::waitFor never returns from a task that throws: hand the error back as a value.
QCoro::Task<QString> error_of(QCoro::Task<int> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    // An empty string means the task ended without an error.
    co_return QString();
}

void log_at_exit()
{
    LOG_INFO("{}", "退出时");
}

// A process whose last record comes from an exit handler, which runs after every static object made after it
// was registered, the logger's included.
int exit_child(const char* root)
{
    // Has to stay ahead of the set-up. Exit handlers and static destructors run in reverse order,
    // so registered later it would run while the logger still existed and the test would prove
    // nothing.
    std::atexit(log_at_exit);
    setup_logger_under(fs::path(root), "INFO", true, std::nullopt);
    LOG_INFO("{}", "运行中");
    return 0;
}

} // namespace

class TestLogger : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // One temporary folder serves the whole class; what a test writes outside logs, such as
    // stdout.txt, stays until the object is destroyed.
    fs::path root() const { return fs::path(_dir.path().toStdString()); }
    fs::path logs() const { return root() / "logs"; }
    fs::path logs_file(const char* prefix) const
    {
        return logs() / (std::string(prefix) + today().toStdString() + ".log");
    }

private slots:
    // QTest calls this before every test function and every data row, so each row starts without a
    // logs folder. remove_all accepts a missing path and also removes a plain file of that name.
    void init()
    {
        QVERIFY(_dir.isValid());
        fs::remove_all(logs());
    }
    // Runs once after the last test and lets go of the log files before the temporary folder is
    // deleted.
    void cleanupTestCase() { remove_all_sinks(); }

    void line_formats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        // The enums travel as int, a type that data columns take without registration.
        const auto full = int(LineFormat::full), console = int(LineFormat::console),
                   brief = int(LineFormat::short_line);
        // The module name is the source path without its extension and with dots for slashes. The
        // level is padded to eight characters, so DEBUG gets three spaces and CRITICAL none.
        QTest::newRow("full debug") << full << int(spdlog::level::debug) << "src/api/okx_rest.cpp"
                                    << "2026-03-05 07:08:09.012 | DEBUG    | src.api.okx_rest:place:42 | 下单 | x";
        QTest::newRow("full critical fills 8")
            << full << int(spdlog::level::critical) << "src/ui/main_window.cpp"
            << "2026-03-05 07:08:09.012 | CRITICAL | src.ui.main_window:place:42 | 下单 | x";
        QTest::newRow("header module")
            << full << int(spdlog::level::warn) << "src/ui/widgets/context_panel.h"
            << "2026-03-05 07:08:09.012 | WARNING  | src.ui.widgets.context_panel:place:42 | 下单 | x";
        QTest::newRow("short") << brief << int(spdlog::level::info) << "src/api/okx_rest.cpp"
                               << "2026-03-05 07:08:09.012 | INFO     | 下单 | x";
        // The padding lies inside the coloured span: "ERROR   " comes before the reset code. Time,
        // level, place and message are coloured separately.
        QTest::newRow("console colours") << console << int(spdlog::level::err) << "src/api/okx_rest.cpp"
                                         << "\033[32m2026-03-05 07:08:09.012\033[0m | \033[31;1mERROR   \033[0m | "
                                            "\033[36msrc.api.okx_rest\033[0m:\033[36mplace\033[0m:\033[36m42\033[0m | "
                                            "\033[31;1m下单 | x\033[0m";
    }
    void line_formats()
    {
        QFETCH(int, format);
        QFETCH(int, level);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        const std::string file_name = file.toStdString();
        const std::string message = "下单 | x";
        // A log_msg keeps views of the file name and the message, so both are named strings that
        // outlive it. The fixed time allows an exact comparison.
        const spdlog::details::log_msg msg(local_time(2026, 3, 5, 7, 8, 9, 12),
            spdlog::source_loc { file_name.c_str(), 42, "place" }, "corvane", spdlog::level::level_enum(level),
            message);
        spdlog::memory_buf_t out;
        make_line_formatter(LineFormat(format))->format(msg, out);
        QCOMPARE(QString::fromUtf8(out.data(), int(out.size())), expected + QLatin1Char('\n'));
    }

    // The whole path: a macro call, the trading file, read back.
    void file_line_from_macro()
    {
        setup_logger_under(root(), "DEBUG", true, std::nullopt);
        // The macro call must remain on the very next line, because the expected place is computed
        // from here.
        const int line = __LINE__ + 1;
        // The argument contains braces of its own and has to arrive unchanged, which shows that
        // the finished text is not formatted a second time.
        LOG_WARNING("余额不足 | {}", "{not a format}");
        const QStringList lines = read_lines(logs_file("trading_"));
        const QRegularExpression shape(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\| WARNING  \\| "
                           "tests\\.utils\\.test_logger:file_line_from_macro:%1 \\| 余额不足 \\| \\{not a format\\}$")
                .arg(line));
        // value() gives an empty string for an index out of range, so an empty file fails the
        // match instead of stopping the run.
        QVERIFY2(shape.match(lines.value(lines.size() - 1)).hasMatch(), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void setup_adds_dated_files_with_retention_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("retention");
        QTest::addColumn<bool>("trade_filter");
        QTest::newRow("trading") << "trading_" << int(spdlog::level::info) << 30 << false;
        QTest::newRow("error") << "error_" << int(spdlog::level::err) << 90 << false;
        QTest::newRow("trades") << "trades_" << int(spdlog::level::info) << 365 << true;
    }
    void setup_adds_dated_files_with_retention()
    {
        QFETCH(QString, prefix);
        QFETCH(int, level);
        QFETCH(int, retention);
        QFETCH(bool, trade_filter);
        setup_logger_under(root(), "INFO", true, std::nullopt);
        const auto sinks = current_sinks();
        // The console and three files.
        QCOMPARE(sinks.size(), std::size_t(4));
        QCOMPARE(sinks[0]->level(), spdlog::level::info); // the console
        bool found = false;
        for (const auto& s : sinks) {
            // The trades file sits behind a filter sink, so the file settings are read from the
            // filter's target, while the level is read from the outer sink.
            auto target = s;
            if (auto filter = std::dynamic_pointer_cast<TradeFilterSink>(s))
                target = filter->target();
            auto file = std::dynamic_pointer_cast<DailyFileSink>(target);
            if (!file || !QString::fromStdString(file->path_template().filename().string()).startsWith(prefix))
                continue;
            found = true;
            QCOMPARE(file->path_template(), logs() / (prefix.toStdString() + "{time:YYYY-MM-DD}.log"));
            QCOMPARE(file->retention_days(), retention);
            QCOMPARE(int(s->level()), level);
            QCOMPARE(bool(std::dynamic_pointer_cast<TradeFilterSink>(s)), trade_filter);
            // The set-up writes nothing of its own to the error and trades files, so their
            // presence shows that they are created before a first record.
            QVERIFY(fs::exists(logs_file(prefix.toLatin1().constData())));
        }
        QVERIFY(found);
    }

    void routing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("in_trading");
        QTest::addColumn<bool>("in_error");
        QTest::addColumn<bool>("in_trades");
        QTest::newRow("debug below INFO") << "debug" << false << false << false;
        QTest::newRow("info") << "info" << true << false << false;
        QTest::newRow("error") << "error" << true << true << false;
        QTest::newRow("trade") << "trade" << true << false << true;
        // The trades file goes by whether TRADE is bound, not by its value: "false" gets in as
        // well.
        QTest::newRow("TRADE bound false") << "trade false" << true << false << true;
        QTest::newRow("named logger") << "named" << true << false << false;
        // A bound TRADE does not lift the level limit, so a debug record stays out of the trades
        // file at INFO.
        QTest::newRow("debug trade") << "debug trade" << false << false << false;
    }
    void routing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, in_trading);
        QFETCH(bool, in_error);
        QFETCH(bool, in_trades);
        setup_logger_under(root(), "INFO", true, std::nullopt);
        const QString message = QStringLiteral("记录 ") + kind;
        const std::string text = message.toStdString();
        if (kind == QLatin1String("debug"))
            LOG_DEBUG("{}", text);
        else if (kind == QLatin1String("info"))
            LOG_INFO("{}", text);
        else if (kind == QLatin1String("error"))
            LOG_ERROR("{}", text);
        else if (kind == QLatin1String("trade"))
            log_trade(text, { { "inst_id", "BTC-USDT-SWAP" } });
        else if (kind == QLatin1String("trade false"))
            LOG_BOUND(get_logger().bind({ { "TRADE", "false" } }), spdlog::level::info, "{}", text);
        else if (kind == QLatin1String("named"))
            LOG_BOUND(get_logger("src.core.trade_state"), spdlog::level::info, "{}", text);
        else if (kind == QLatin1String("debug trade"))
            LOG_BOUND(get_logger().bind({ { "TRADE", "true" } }), spdlog::level::debug, "{}", text);

        const QStringList trading = read_lines(logs_file("trading_"));
        const QStringList error = read_lines(logs_file("error_"));
        const QStringList trades = read_lines(logs_file("trades_"));
        // The separator in front makes the match cover the whole message, so the row "trade"
        // cannot be met by a line that ends in "debug trade".
        QCOMPARE(any_line_ends_with(trading, QStringLiteral(" | ") + message), in_trading);
        QCOMPARE(any_line_ends_with(error, QStringLiteral(" | ") + message), in_error);
        QCOMPARE(any_line_ends_with(trades, QStringLiteral(" | ") + message), in_trades);
        if (in_trades) {
            // In the trades file the message follows the level directly, with no module, function
            // or line between them.
            static const QRegularExpression short_line(
                QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\| INFO     \\| 记录 "));
            QVERIFY2(short_line.match(trades.last()).hasMatch(), qPrintable(trades.last()));
        }
        // The set-up's own two lines reach the trading file only.
        const QString level_line = QStringLiteral("日志系统初始化完成 | 日志级别: INFO");
        const QString dir_line = QStringLiteral("日志目录: ") + QString::fromStdString(logs().string());
        QVERIFY(any_line_ends_with(trading, level_line));
        QVERIFY(any_line_ends_with(trading, dir_line));
        QVERIFY(!any_line_ends_with(error, level_line) && !any_line_ends_with(trades, level_line));
    }

    void bound_values_reach_the_record()
    {
        setup_logger_under(root(), "DEBUG", false, std::nullopt);
        test::LogCapture capture;
        // No name and an empty name both give a logger without bound values; a real name is bound
        // under the key "name", as the first record shows.
        QVERIFY(get_logger().is_plain());
        QVERIFY(get_logger("").is_plain());
        LOG_BOUND(get_logger("src.x"), spdlog::level::info, "{}", "a");
        log_trade("b", { { "qty", "3" } });
        const auto records = capture.records();
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records[0].values, (LogValues { { "name", "src.x" } }));
        QCOMPARE(records[1].values, (LogValues { { "TRADE", "true" }, { "qty", "3" } }));
        // The place of a trade record is log_trade itself in the logger's source, not the function
        // that called it.
        QVERIFY(records[1].line.contains(QStringLiteral(" | INFO     | src.utils.logger:log_trade:")));
    }

    void record_no_sink_takes_is_not_formatted()
    {
        int count = 0;
        // Without sinks even an ERROR record has no taker, so its argument must not be formatted.
        remove_all_sinks();
        LOG_ERROR("{}", Formatted { &count });
        QCOMPARE(count, 0);
        {
            test::LogCapture capture(spdlog::level::info);
            LOG_DEBUG("{}", Formatted { &count });
            QCOMPARE(count, 0);
            LOG_INFO("{}", Formatted { &count });
            QCOMPARE(count, 1);
            QCOMPARE(capture.messages(), QStringList { QStringLiteral("formatted") });
            {
                // A second capture at DEBUG makes the same call worth formatting. The count rises
                // by one, and after this block it stays at 2, so the check follows the sinks
                // attached at that moment.
                test::LogCapture debug_capture(spdlog::level::debug);
                LOG_DEBUG("{}", Formatted { &count });
                QCOMPARE(count, 2);
            }
            LOG_DEBUG("{}", Formatted { &count });
            QCOMPARE(count, 2);
        }
        // The outer capture is gone too, so CRITICAL is back to having no taker.
        LOG_CRITICAL("{}", Formatted { &count });
        QCOMPARE(count, 2);
    }

    void console_only_set_up_creates_nothing()
    {
        const QString out = _dir.filePath(QStringLiteral("stdout.txt"));
        {
            // The redirect comes before the set-up because whether there is a console sink depends
            // on standard output at that time, as the test with a closed one shows.
            StdoutRedirect redirect(out);
            setup_logger_under(root(), "DEBUG", false, std::nullopt);
            LOG_DEBUG("{}", "调试行");
        }
        const auto sinks = current_sinks();
        QCOMPARE(sinks.size(), std::size_t(1));
        QCOMPARE(sinks[0]->level(), spdlog::level::debug);
        QVERIFY(!fs::exists(logs()));
        const QStringList lines = read_lines(out.toStdString());
        // The logged line is the sole one: without files the set-up adds no lines of its own.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("\033[32m")), "console lines are coloured even into a file");
        QVERIFY(strip_colours(lines[0]).contains(QStringLiteral(" | DEBUG    | tests.utils.test_logger:")));
        QVERIFY(strip_colours(lines[0]).endsWith(QStringLiteral(" | 调试行")));
    }

    void no_standard_output_leaves_the_files()
    {
        // Kept outside the block so that the comparison runs once standard output is back and
        // QTest can print a failure.
        std::size_t sinks = 0;
        {
            StdoutRedirect closed;
            setup_logger_under(root(), "INFO", true, std::nullopt);
            sinks = current_sinks().size();
            // The files took the free descriptor 1: close them before standard output comes back.
            remove_all_sinks();
        }
        QCOMPARE(sinks, std::size_t(3));
        QVERIFY(any_line_ends_with(
            read_lines(logs_file("trading_")), QStringLiteral("日志系统初始化完成 | 日志级别: INFO")));
    }

    void given_trading_path()
    {
        // The custom folder does not exist yet, so the set-up has to create it.
        const fs::path custom = root() / "custom" / "my_{time:YYYY-MM-DD}.log";
        setup_logger_under(root(), "INFO", true, custom);
        LOG_INFO("{}", "到这里");
        const fs::path written = DailyFileSink::dated_path(custom, std::chrono::system_clock::now());
        QVERIFY(any_line_ends_with(read_lines(written), QStringLiteral(" | 到这里")));
        // A given path replaces the trading file alone: the folder line still names logs, where
        // the other two files stay.
        QVERIFY(any_line_ends_with(
            read_lines(written), QStringLiteral("日志目录: ") + QString::fromStdString(logs().string())));
        QVERIFY(!fs::exists(logs_file("trading_")));
        QVERIFY(fs::exists(logs_file("error_")) && fs::exists(logs_file("trades_")));
    }

    void logs_folder_cannot_be_created()
    {
        // A plain file with this name stops the folder from being created; the stream is closed at
        // the end of the statement.
        std::ofstream(root() / "logs") << "a file where the folder should be";
        const QString out = _dir.filePath(QStringLiteral("stdout.txt"));
        {
            StdoutRedirect redirect(out);
            setup_logger_under(root(), "INFO", true, std::nullopt);
        }
        fs::remove(root() / "logs");
        // The console remains and carries a single line, the error, without the usual lines of a
        // finished set-up.
        QCOMPARE(current_sinks().size(), std::size_t(1));
        const QStringList lines = read_lines(out.toStdString());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(strip_colours(lines[0]).contains(QStringLiteral(" | ERROR    | src.utils.logger:setup_logger_under:")),
            qPrintable(lines[0]));
        QVERIFY(strip_colours(lines[0]).contains(QStringLiteral(" | 无法创建日志文件: ")));
    }

    void unknown_level_reaches_the_caller()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, setup_logger_under(root(), "VERBOSE", false, std::nullopt));
        // A bad level name leaves no sinks at all, not even those of an earlier set-up.
        QVERIFY(current_sinks().empty());
    }

    void second_set_up_replaces_the_sinks()
    {
        // Both set-ups produce the same file names, so a separate folder is needed to tell which
        // of them got the record.
        QTemporaryDir other;
        const fs::path first = fs::path(other.path().toStdString());
        setup_logger_under(first, "INFO", true, std::nullopt);
        setup_logger_under(root(), "INFO", true, std::nullopt);
        LOG_ERROR("{}", "只在第二个");
        // Four and not eight: the first set-up's sinks are gone.
        QCOMPARE(current_sinks().size(), std::size_t(4));
        const fs::path first_trading = first / "logs" / ("trading_" + today().toStdString() + ".log");
        QVERIFY(!any_line_ends_with(read_lines(first_trading), QStringLiteral("只在第二个")));
        QVERIFY(any_line_ends_with(read_lines(logs_file("trading_")), QStringLiteral("只在第二个")));
        QVERIFY(any_line_ends_with(read_lines(logs_file("error_")), QStringLiteral("只在第二个")));
    }

    void midnight_through_set_up()
    {
        setup_logger_under(root(), "INFO", true, std::nullopt);
        LOG_ERROR("{}", "今天");
        const auto tomorrow = std::chrono::system_clock::now() + std::chrono::hours(24);
        // Passing the time with the record makes the files roll over without waiting, since they
        // go by the record's time and not by the clock.
        logger().log(tomorrow, spdlog::source_loc { __FILE__, __LINE__, "midnight" }, spdlog::level::err, "明天");
        const auto tomorrow_name = DailyFileSink::dated_path("{time:YYYY-MM-DD}", tomorrow).string();
        // The trades file is left out because neither record is a trade, so nothing reaches it to
        // make it roll over.
        for (const char* prefix : { "error_", "trading_" }) {
            const fs::path closed = logs_file(prefix);
            QVERIFY(!fs::exists(closed));
            QString entry;
            const QByteArray packed = unzip_single(fs::path(closed.string() + ".zip"), &entry);
            QVERIFY2(packed.contains("今天"), packed.constData());
            QCOMPARE(entry, QString::fromStdString(closed.filename().string()));
            QVERIFY(any_line_ends_with(read_lines(logs() / (prefix + tomorrow_name + ".log")), QStringLiteral("明天")));
        }
    }

    void rotation_packs_and_prunes_data()
    {
        QTest::addColumn<int>("retention");
        QTest::newRow("trading") << 30;
        QTest::newRow("error") << 90;
        QTest::newRow("trades") << 365;
    }
    // All rows use the trading file name; the row changes the retention alone.
    void rotation_packs_and_prunes()
    {
        QFETCH(int, retention);
        fs::create_directories(logs());
        const auto day1 = local_time(2026, 3, 1, 10, 0, 0);
        const auto after_midnight = local_time(2026, 3, 2, 0, 0, 1);
        const fs::path tmpl = logs() / "trading_{time:YYYY-MM-DD}.log";
        // Ages lie one day to either side of the limit. With a retention of 30, files 31 days old
        // go, whether plain, zipped or zipped with a number, and the one 29 days old stays.
        set_age(logs() / "trading_2025-01-01.log", after_midnight, retention + 1);
        set_age(logs() / "trading_2025-01-02.log.zip", after_midnight, retention + 1);
        set_age(logs() / "trading_2025-01-03.log.1.zip", after_midnight, retention + 1);
        set_age(logs() / "trading_2025-01-04.log.zip", after_midnight, retention - 1);
        // These two are past the limit as well but must survive: one has another prefix, the other
        // has the prefix but neither a date nor the log extension.
        set_age(logs() / "error_2025-01-01.log", after_midnight, retention + 1);
        set_age(logs() / "trading_notes.txt", after_midnight, retention + 1);

        // The fixed clock sets the name of the first file. It stays on day one throughout, so the
        // change of file comes from the records' times.
        auto sink = std::make_shared<DailyFileSink>(tmpl, retention, [&] { return day1; });
        sink->set_formatter(make_line_formatter(LineFormat::short_line));
        QCOMPARE(sink->current_file(), logs() / "trading_2026-03-01.log");
        const auto write = [&](TimePoint when, const char* text) {
            sink->log(spdlog::details::log_msg(when, spdlog::source_loc {}, "corvane", spdlog::level::info, text));
        };
        // The last millisecond of the day still belongs to the first file; the next record, one
        // second after midnight, opens the second.
        write(local_time(2026, 3, 1, 23, 59, 59, 999), "day one");
        QVERIFY(!fs::exists(logs() / "trading_2026-03-02.log"));
        write(after_midnight, "day two");

        QCOMPARE(sink->current_file(), logs() / "trading_2026-03-02.log");
        QVERIFY(any_line_ends_with(read_lines(logs() / "trading_2026-03-02.log"), QStringLiteral("day two")));
        QVERIFY(!fs::exists(logs() / "trading_2026-03-01.log"));
        QString entry;
        const QByteArray packed = unzip_single(logs() / "trading_2026-03-01.log.zip", &entry);
        QCOMPARE(entry, QStringLiteral("trading_2026-03-01.log"));
        // The archive ends with the complete last line and its newline, so nothing was lost
        // between closing and packing.
        QVERIFY2(packed.endsWith("| INFO     | day one\n"), packed.constData());

        QVERIFY(!fs::exists(logs() / "trading_2025-01-01.log"));
        QVERIFY(!fs::exists(logs() / "trading_2025-01-02.log.zip"));
        QVERIFY(!fs::exists(logs() / "trading_2025-01-03.log.1.zip"));
        QVERIFY(fs::exists(logs() / "trading_2025-01-04.log.zip"));
        QVERIFY(fs::exists(logs() / "error_2025-01-01.log"));
        QVERIFY(fs::exists(logs() / "trading_notes.txt"));
    }

    // A file name without a date is reopened under the same name: the archives must not overwrite each other.
    void undated_file_keeps_every_archive()
    {
        fs::create_directories(logs());
        const fs::path file = logs() / "fixed.log";
        auto sink = std::make_shared<DailyFileSink>(file, 30, [] { return local_time(2026, 3, 1, 10, 0, 0); });
        sink->set_formatter(make_line_formatter(LineFormat::short_line));
        const char* texts[] = { "first", "second", "third" };
        // Noon on 1, 2 and 3 March: the first record goes to the file just opened, and each of the
        // next two closes it first. That gives fixed.log.zip, then fixed.log.1.zip, and leaves
        // "third" in the live file.
        for (int day = 0; day < 3; ++day)
            sink->log(spdlog::details::log_msg(local_time(2026, 3, 1 + day, 12, 0, 0), spdlog::source_loc {}, "corvane",
                spdlog::level::info, texts[day]));
        QString entry;
        QVERIFY(unzip_single(logs() / "fixed.log.zip", &entry).endsWith("first\n"));
        QVERIFY(unzip_single(logs() / "fixed.log.1.zip", &entry).endsWith("second\n"));
        QCOMPARE(read_lines(file).size(), 1);
        QVERIFY(read_lines(file).first().endsWith(QStringLiteral("third")));
    }

    void records_while_the_process_ends()
    {
        QProcess p;
        // Starts this same executable as the child and gives it this test's folder, so the file
        // can be read here after the child has ended.
        p.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--exit-child"), _dir.path() });
        QVERIFY(p.waitForFinished(60000));
        // A crash in the exit handler shows up as an abnormal exit.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
        const QStringList lines = read_lines(logs_file("trading_"));
        QVERIFY2(any_line_ends_with(lines, QStringLiteral(" | 运行中")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(any_line_ends_with(lines, QStringLiteral(" | 退出时")));
    }

    void timing_wrapper_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("instant") << 0.0 << int(spdlog::level::debug) << "load 执行耗时 0.000秒";
        // The limit is exclusive, so exactly 0.5 stays at DEBUG. The row before leaves the fake
        // clock at zero, which keeps the difference exact.
        QTest::newRow("exactly half a second") << 0.5 << int(spdlog::level::debug) << "load 执行耗时 0.500秒";
        // The level is chosen from the unrounded time: 0.5004 is above the limit although it
        // prints as 0.500.
        QTest::newRow("just above") << 0.5004 << int(spdlog::level::warn) << "load 执行耗时 0.500秒";
        QTest::newRow("three decimals") << 0.7341 << int(spdlog::level::warn) << "load 执行耗时 0.734秒";
    }
    void timing_wrapper()
    {
        QFETCH(double, elapsed);
        QFETCH(int, level);
        QFETCH(QString, text);
        test::LogCapture capture;
        // Takes one argument by value and one by reference, to show that the wrapper returns the
        // result and lets the change to "out" reach the caller.
        auto wrapped = log_performance<FakeClock>("load", [elapsed](int a, std::string& out) {
            FakeClock::advance(elapsed);
            out = "touched";
            return a + 1;
        });
        std::string out;
        QCOMPARE(wrapped(41, out), 42);
        QCOMPARE(out, std::string("touched"));
        const auto records = capture.records();
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(int(records[0].level), level);
        QCOMPARE(records[0].message, text);
    }

    void timing_wrapper_passes_the_same_error()
    {
        test::LogCapture capture;
        const auto original = std::make_exception_ptr(std::runtime_error("余额不足"));
        auto wrapped = log_performance<FakeClock>("place", [&] {
            FakeClock::advance(0.25);
            std::rethrow_exception(original);
        });
        std::exception_ptr caught;
        try {
            wrapped();
        } catch (...) {
            caught = std::current_exception();
        }
        // Equal exception pointers mean the same exception object, so a wrapper that threw a new
        // error with the same text would fail here.
        QVERIFY(caught == original);
        QCOMPARE(capture.messages(), QStringList { QStringLiteral("place 执行失败，耗时 0.250秒 | 错误: 余额不足") });
        QCOMPARE(int(capture.records()[0].level), int(spdlog::level::err));
    }

    void timing_wrapper_awaits_tasks()
    {
        test::LogCapture capture;
        auto wrapped = log_performance<FakeClock>("fetch", slow_double);
        // 0.3 and 0.3 add up to 0.600, above the half-second limit, while either part alone would
        // log at DEBUG. The warning thus proves that the whole task was timed.
        QCOMPARE(QCoro::waitFor(wrapped(21, 0.3, 0.3)), 42);
        QCOMPARE(capture.messages(spdlog::level::warn), QStringList { QStringLiteral("fetch 执行耗时 0.600秒") });
        capture.clear();
        // The negative argument throws after the second advance, so the failure reports 0.1 + 0.2
        // = 0.300.
        QCOMPARE(QCoro::waitFor(error_of(wrapped(-1, 0.1, 0.2))), QStringLiteral("negative"));
        QCOMPARE(capture.messages(), QStringList { QStringLiteral("fetch 执行失败，耗时 0.300秒 | 错误: negative") });
    }

    // A boundary's last resort: the error it stops reaches the log at ERROR with the caller's place.
    void last_resort_reports_the_caller()
    {
        // It is called where no exception may escape, so the promise not to throw is checked at
        // compile time.
        static_assert(noexcept(report_unhandled("")));
        test::LogCapture capture;
        int line = 0;
        try {
            throw std::runtime_error("余额不足");
        } catch (...) {
            line = __LINE__ + 1;
            // The call gets no exception as an argument and must stand inside the catch block,
            // where the current one can still be looked up.
            report_unhandled("closing the pool");
        }
        try {
            // An int is not a std::exception and has no text to offer, so the report says "unknown
            // error".
            throw 42;
        } catch (...) {
            report_unhandled("a hook callback");
        }
        QCOMPARE(capture.messages(spdlog::level::err),
            (QStringList {
                QStringLiteral("closing the pool: 余额不足"), QStringLiteral("a hook callback: unknown error") }));
        const QString place = QStringLiteral("| tests.utils.test_logger:last_resort_reports_the_caller:%1 |").arg(line);
        QVERIFY2(capture.lines().value(0).contains(place), qPrintable(capture.lines().join(QLatin1Char('\n'))));
    }
};

int main(int argc, char** argv)
{
    // The child branch comes before QTest sees the arguments, since it would not know this one,
    // and before the application object is made. This choice is why the file has its own main.
    if (argc >= 3 && std::strcmp(argv[1], "--exit-child") == 0)
        return exit_child(argv[2]);
    // The child test needs the application for its file path, and the task tests need it for the
    // timer's event loop.
    QCoreApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_logger.moc"
