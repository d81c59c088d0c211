#pragma once
// Values as the texts that QCOMPARE compares exactly and prints in full when they differ.

#include <QString>

#include <nlohmann/json.hpp>

#include "utils/number_text.h"

// A double exactly (QCOMPARE on doubles is fuzzy): the shortest text tells every double apart, -0.0 from 0.0
// included.
inline QString exact(double value)
{
    return QString::fromStdString(corvane::num::shortest_text(value));
}

// A JSON value's compact text, member order included.
inline QString dumped(const nlohmann::ordered_json& value)
{
    return QString::fromStdString(value.dump());
}
