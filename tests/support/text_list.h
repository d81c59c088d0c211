#pragma once
// QStringList from UTF-8 literals, for expected values in tests (the build forbids implicit conversion).

#include <initializer_list>

#include <QString>
#include <QStringList>

inline QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}
