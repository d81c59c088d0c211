#pragma once
// Records the signals that an object's own classes declare, in the order they arrived, with their arguments.
//
// The recorder lives on the test's thread, so signals emitted on a worker, poller or cancel thread reach it
// queued, as they reach the main window; reading the record never races with a thread that emits.  Signals
// emitted on the test's thread are recorded as they are emitted.

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

struct RecordedSignal {
    QString name;
    QVariantList args;
};

class SignalRecorder : public QObject {
public:
    SignalRecorder() = default;
    // Watches `object` at once.
    explicit SignalRecorder(const QObject* object);

    // Connects every signal that the classes of `object` declare above the Qt class they derive from
    // (QObject, QThread, QWidget, ...).
    void watch(const QObject* object);

    void clear() { _signals.clear(); }

    // Signal names, one per emission, in arrival order.
    QStringList emitted() const;
    int count(const QString& name) const;
    // The arguments of each emission of `name`, as values and as texts.
    std::vector<QVariantList> arguments(const QString& name) const;
    std::vector<QStringList> of(const QString& name) const;

    // The messages of log_message (message, then level) in arrival order.
    QStringList logs() const;
    // "LEVEL: message"
    QStringList logs_with_level() const;
    // Log lines that start with `prefix`.
    QStringList logs_starting(const QString& prefix) const;
    bool has_log(const QString& prefix) const { return !logs_starting(prefix).isEmpty(); }

    // Each watched signal is connected to a method index of its own above QObject's; this receives the calls.
    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    struct Watched {
        QString name;
        QMetaMethod signal;
    };

    std::vector<Watched> _watched;
    std::vector<RecordedSignal> _signals;
};
