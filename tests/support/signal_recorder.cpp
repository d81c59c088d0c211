/*
 * Records signals without a slot per signature by handling Qt's meta-calls directly. watch() gives
 * each signal a method index beyond QObject's own and remembers its description at the matching
 * place in a list. When a signal arrives, qt_metacall() turns the index back into that place and
 * stores the name and the arguments, which the query methods then filter.
 */
#include "support/signal_recorder.h"

#include <QVariant>

#include <cstring>
#include <utility>

namespace {

// Qt's own classes are the ones outside our namespace whose names begin with "Q".
bool is_qt_class(const QMetaObject* meta)
{
    const char* name = meta->className();
    return name[0] == 'Q' && std::strchr(name, ':') == nullptr;
}

} // namespace

SignalRecorder::SignalRecorder(const QObject* object)
{
    watch(object);
}

void SignalRecorder::watch(const QObject* object)
{
    const QMetaObject* meta = object->metaObject();
    const QMetaObject* qt_base = meta;
    // Climbs to the nearest Qt class; its method count is the first index the object's own classes
    // use. If that class counts 10 methods and the object 14, indices 10 to 13 are looked at.
    while (qt_base != nullptr && !is_qt_class(qt_base))
        qt_base = qt_base->superClass();
    const int first = qt_base != nullptr ? qt_base->methodCount() : 0;
    for (int i = first; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        // Must be computed before the push_back, so that the offset equals the new entry's place
        // in _watched. The third watched signal gets QObject's count plus 2.
        const int slot = QObject::staticMetaObject.methodCount() + static_cast<int>(_watched.size());
        _watched.push_back({ QString::fromLatin1(method.name()), method });
        // Queued when `object` emits on another thread: the arguments are copied for the queue by their types.
        QMetaObject::connect(object, i, this, slot, Qt::AutoConnection);
    }
}

int SignalRecorder::qt_metacall(QMetaObject::Call call, int id, void** args)
{
    // QObject handles its own indices and subtracts their count from the others, so what comes
    // back is a place in _watched. A negative result means the call is already dealt with.
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < static_cast<int>(_watched.size())) {
        const Watched& watched = _watched[static_cast<std::size_t>(id)];
        QVariantList values;
        // args[0] is reserved for a return value, so parameter i is at args[i + 1]. The QVariant
        // copies the value, as the pointers are valid only during this call.
        for (int i = 0; i < watched.signal.parameterCount(); ++i)
            values.append(QVariant(watched.signal.parameterMetaType(i), args[i + 1]));
        _signals.push_back({ watched.name, std::move(values) });
    }
    // A negative id tells Qt that the call was handled.
    return -1;
}

QStringList SignalRecorder::emitted() const
{
    QStringList names;
    for (const auto& entry : _signals)
        names.append(entry.name);
    return names;
}

int SignalRecorder::count(const QString& name) const
{
    return static_cast<int>(arguments(name).size());
}

std::vector<QVariantList> SignalRecorder::arguments(const QString& name) const
{
    std::vector<QVariantList> found;
    for (const auto& entry : _signals)
        if (entry.name == name)
            found.push_back(entry.args);
    return found;
}

std::vector<QStringList> SignalRecorder::of(const QString& name) const
{
    std::vector<QStringList> found;
    for (const QVariantList& args : arguments(name)) {
        QStringList texts;
        // A value that QVariant cannot convert to text becomes an empty string, but still keeps
        // its position.
        for (const QVariant& value : args)
            texts.append(value.toString());
        found.push_back(std::move(texts));
    }
    return found;
}

QStringList SignalRecorder::logs() const
{
    QStringList lines;
    for (const QStringList& args : of(QStringLiteral("log_message")))
        lines.append(args.at(0));
    return lines;
}

QStringList SignalRecorder::logs_with_level() const
{
    QStringList lines;
    // Needs log_message to carry both the message and the level, as at() requires an existing
    // index.
    for (const QStringList& args : of(QStringLiteral("log_message")))
        lines.append(args.at(1) + QLatin1String(": ") + args.at(0));
    return lines;
}

QStringList SignalRecorder::logs_starting(const QString& prefix) const
{
    QStringList lines;
    for (const QString& line : logs())
        if (line.startsWith(prefix))
            lines.append(line);
    return lines;
}
