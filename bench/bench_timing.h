#pragma once
// Timing helpers shared by the benchmark programs.
#include <algorithm>
#include <chrono>
#include <vector>

namespace duvuzero::bench {

using Duration = std::chrono::steady_clock::duration;

inline Duration median(std::vector<Duration> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The middle value; the mean of the two middle ones for an even count.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double milliseconds(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline double microseconds(Duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

} // namespace duvuzero::bench
