#pragma once
// Order statistics of a benchmark's samples.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::bench {

// The sample at fraction `q` (0 to 1) of the way from the smallest to the largest, to the nearest rank; 0 for none.
inline double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The middle sample, or the mean of the two middle ones for an even count; 0 for none.
inline double median(std::vector<double> values)
{
    const std::size_t n = values.size();
    if (n == 0)
        return 0.0;
    std::sort(values.begin(), values.end());
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace corvane::bench
