#pragma once
// Records every emission of the signals a widget class declares beyond QWidget's, so that a test can say
// "this and nothing else was emitted".

#include <map>
#include <memory>

#include <QMetaMethod>
#include <QSignalSpy>
#include <QStringList>
#include <QWidget>

class SignalLog {
public:
    explicit SignalLog(const QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = QWidget::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                _spies.emplace(QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(object, method));
        }
    }

    // One entry per emission, grouped by signal name in alphabetical order.
    QStringList emitted() const
    {
        QStringList names;
        for (const auto& [name, spy] : _spies)
            for (qsizetype i = 0; i < spy->count(); ++i)
                names.append(name);
        return names;
    }

    QSignalSpy& spy(const QString& name) { return *_spies.at(name); }

    void clear()
    {
        for (auto& entry : _spies)
            entry.second->clear();
    }

private:
    std::map<QString, std::unique_ptr<QSignalSpy>> _spies;
};
