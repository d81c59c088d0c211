#pragma once
// Records the signals of a poller, a registry or a manager on the test's thread, in the order they arrived.
//
// The recorder lives on the test thread, so signals emitted on a poller or cancel thread reach it queued, as
// they reach the main window; reading the record never races with a thread that emits.

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

struct RecordedSignal {
    QString name;
    QStringList args;
};

class SignalRecorder : public QObject {
public:
    // Connects every listed signal of `sender`; each must carry QString arguments only.
    template<class Sender, class Declarer, class... Args>
    void watch(const Sender* sender, const char* name, void (Declarer::*signal)(Args...))
    {
        QObject::connect(static_cast<const Declarer*>(sender), signal, this, [this, name](Args... args) {
            _signals.push_back({ QString::fromLatin1(name), QStringList { QString(args)... } });
        });
    }

    const std::vector<RecordedSignal>& all() const { return _signals; }
    void clear() { _signals.clear(); }

    std::vector<QStringList> of(const QString& name) const
    {
        std::vector<QStringList> found;
        for (const auto& entry : _signals)
            if (entry.name == name)
                found.push_back(entry.args);
        return found;
    }
    int count(const QString& name) const { return static_cast<int>(of(name).size()); }

    // Log messages ("message", then level) in arrival order.
    QStringList logs() const
    {
        QStringList lines;
        for (const auto& entry : _signals)
            if (entry.name == QLatin1String("log_message"))
                lines.append(entry.args.at(0));
        return lines;
    }
    QStringList logs_with_level() const
    {
        QStringList lines;
        for (const auto& entry : _signals)
            if (entry.name == QLatin1String("log_message"))
                lines.append(entry.args.at(1) + QLatin1String(": ") + entry.args.at(0));
        return lines;
    }
    // Log lines that start with `prefix`.
    QStringList logs_starting(const QString& prefix) const
    {
        QStringList lines;
        for (const QString& line : logs())
            if (line.startsWith(prefix))
                lines.append(line);
        return lines;
    }
    bool has_log(const QString& prefix) const { return !logs_starting(prefix).isEmpty(); }

private:
    std::vector<RecordedSignal> _signals;
};
