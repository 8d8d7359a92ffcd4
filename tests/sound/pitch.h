// The pitch of a sound as a listener hears it: the lag of the strongest
// repetition found by autocorrelation.
#pragma once

#include <cmath>
#include <vector>

// The frequency (Hz) of x, sampled at `rate`, between low and high Hz: the
// first lag whose normalised autocorrelation is a local peak within 10 % of
// the best in that range (so a period is not mistaken for two of them).
// 0 when there is none.
inline double pitch_by_autocorrelation(const std::vector<double>& x, double rate, double low, double high) {
    int first = (int)(rate / high), last = (int)(rate / low), n = (int)x.size() - last;
    if (n <= 0 || first < 1) return 0;
    std::vector<double> r(last + 1, 0);
    double best = 0;
    for (int lag = first; lag <= last; lag++) {
        double s = 0, a = 0, b = 0;
        for (int i = 0; i < n; i++) {
            s += x[i] * x[i + lag];
            a += x[i] * x[i];
            b += x[i + lag] * x[i + lag];
        }
        r[lag] = s / std::sqrt(a * b + 1e-12);
        if (r[lag] > best) best = r[lag];
    }
    for (int lag = first + 1; lag < last; lag++)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return rate / lag;
    return 0;
}
