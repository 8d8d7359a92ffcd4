// Engine sounds: a sound table per engine class whose cycles come from a
// small physical model of a single cylinder firing, and the ".braap"
// profiles that use them.
//
// One engine cycle (two revolutions of a four-stroke, one of a two-stroke)
// at a table row's speed is: the exhaust blowdown, a pressure pulse that
// rises in a fraction of a millisecond and decays over a few, bigger and
// longer with more load; the exhaust system ringing under it (two damped
// resonances: the header pipe's and the muffler's or expansion chamber's);
// and mechanical noise (valve train clicks of a four-stroke, port and
// piston noise of a two-stroke). Cycles differ a little from one to the
// next, as combustion does, and a closed throttle misfires now and then.
// The model runs continuously over the cycles, so every cycle carries the
// ringing of the one before it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/data.h"
#include "gen/gen.h"

namespace {

constexpr int rate = 44100;
constexpr int cycles_per_cell = 8;
constexpr double two_pi = 6.283185307179586;

struct engine_model {
    const char* name;        // table file stem
    bool four_stroke;
    float rows[6];           // rpm of the rows
    int row_count;
    double pipe_hz, pipe_q;  // header pipe resonance
    double box_hz, box_q;    // muffler or expansion chamber
    double decay_ms;         // blowdown decay at full load
    double noise;            // mechanical noise level
    double bright_hz;        // the muffler's low-pass corner
    double low_torque, high_torque;
};

const engine_model models[] = {
    {"engine_450f", true, {1500, 3500, 6000, 8500, 11000, 13000}, 6, 88, 2.5, 290, 5, 2.6, 0.05, 2400, -4, 30},
    {"engine_350f", true, {1700, 4000, 7000, 10000, 12500, 14000}, 6, 104, 2.5, 340, 5, 2.2, 0.05, 2800, -4, 25},
    {"engine_250f", true, {2000, 4500, 7500, 10500, 13500, 15000}, 6, 122, 2.5, 400, 5, 1.8, 0.06, 3200, -3, 17},
    {"engine_250", false, {1500, 4000, 7000, 9500, 11500}, 5, 210, 4, 950, 4, 0.9, 0.08, 4200, -4, 28},
    {"engine_125", false, {2000, 5000, 8500, 11500, 13500}, 5, 290, 4, 1250, 4, 0.6, 0.09, 5200, -3, 14},
    {"engine_50", false, {2500, 6000, 9500, 12500, 15000}, 5, 420, 4, 1700, 4, 0.4, 0.1, 6000, -1, 4},
};

// The profiles written: the class defaults, and the 350s' own sound beside
// their bike pictures.
struct profile_file {
    const char* file;
    const char* model;
    const char* pipe;  // "pipe ..." line, or null for none
};
const profile_file profiles[] = {
    {"default450f.braap", "engine_450f", "pipe 5.0 0.9182072 -0.5 0 7"},
    {"default250f.braap", "engine_250f", "pipe 4.2 0.8 -0.5 0 7"},
    {"default250.braap", "engine_250", "pipe 1.75 0.3 -0.45 0 7"},
    {"default125.braap", "engine_125", "pipe 1.5 0.3 -0.45 0 7"},
    {"default50.braap", "engine_50", "pipe 1.2 0.25 -0.4 0 7"},
    {"350sxfv2016.braap", "engine_350f", "pipe 4.6 0.85 -0.5 0 7"},
    {"350sxfv2013.braap", "engine_350f", "pipe 4.6 0.85 -0.5 0 7"},
    {"350sxf.braap", "engine_350f", "pipe 4.6 0.85 -0.5 0 7"},
};

// A small deterministic generator (the data must be the same every run).
struct noise_source {
    uint32_t state;
    double next() {  // -1..1
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 8388608.0 - 1;
    }
};

// A two-pole resonator (band-pass).
struct resonator {
    double a1, a2, b0, y1 = 0, y2 = 0;
    resonator(double hz, double q) {
        double r = std::exp(-pi_hz(hz) / q);
        a1 = 2 * r * std::cos(two_pi * hz / rate);
        a2 = -r * r;
        // Gain 1 at the peak: the ringing stands beside the pulse, not over it.
        double w = two_pi * hz / rate;
        b0 = (1 - r) * std::sqrt(1 - 2 * r * std::cos(2 * w) + r * r);
    }
    static double pi_hz(double hz) { return 3.141592653589793 * hz / rate; }
    double step(double x) {
        double y = b0 * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The cycles of one table cell, `per_cycle` samples each.
std::vector<double> model_cycles(const engine_model& m, double rpm, double load, uint32_t seed) {
    double revs_per_cycle = m.four_stroke ? 2 : 1;
    int per_cycle = (int)std::lround(rate * 60.0 * revs_per_cycle / rpm);
    int warm = 2;
    noise_source noise{seed};
    resonator pipe(m.pipe_hz, m.pipe_q), box(m.box_hz, m.box_q);
    double last_flow = 0, radiate = rate / (two_pi * 400.0);  // unit gain at 400 Hz
    double pipe_weight = 2.0, box_weight = 1.5;
    double lowpass = 0, corner = 1 - std::exp(-two_pi * m.bright_hz / rate);
    double decay = (0.35 + 0.65 * load) * m.decay_ms / 1000 * rate;  // samples
    double rise = 0.4 / 1000 * rate;
    std::vector<double> out;
    for (int c = 0; c < cycles_per_cell + warm; c++) {
        // Combustion varies from cycle to cycle; off the throttle some
        // cycles hardly fire at all.
        double strength = (0.25 + 0.75 * load) * (1 + 0.12 * noise.next());
        if (load < 0.5 && noise.next() > 0.55) strength *= 0.3;
        for (int k = 0; k < per_cycle; k++) {
            double t = k;
            // The blowdown pulse: a fast rise and an exponential fall.
            double pulse = strength * (1 - std::exp(-t / rise)) * std::exp(-t / decay);
            // Mechanical noise: a two-stroke's is steady, a four-stroke's
            // comes as valve clicks at the openings and closings.
            double mech = m.noise * noise.next();
            if (m.four_stroke) {
                double phase = (double)k / per_cycle;
                double click = 0;
                for (double at : {0.0, 0.27, 0.5, 0.77}) {
                    double d = (phase - at) * per_cycle;
                    if (d >= 0 && d < 0.004 * rate) click += std::exp(-d / (0.0008 * rate));
                }
                mech *= 0.25 + 2.5 * click;
            } else {
                mech *= 0.6 + 0.8 * pulse;
            }
            // The gas leaving the pipe: the pulse with the pipe's and the
            // muffler's ringing on it. What is heard is the rate of change
            // of that flow (a pulsing source radiates its flow's
            // derivative), which gives the bark its harmonics.
            double flow = pulse + pipe_weight * pipe.step(pulse) + box_weight * box.step(pulse);
            double y = (flow - last_flow) * radiate + mech;
            last_flow = flow;
            lowpass += corner * (y - lowpass);
            if (c >= warm) out.push_back(lowpass);
        }
    }
    return out;
}

bool write_raw(const char* path, const std::vector<int16_t>& samples) {
    data_stream* s = data_open(path, "wb");
    if (!s) return false;
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        bytes[2 * i] = (uint8_t)(samples[i] & 255);
        bytes[2 * i + 1] = (uint8_t)((uint16_t)samples[i] >> 8);
    }
    data_write(s, bytes.data(), bytes.size());
    bool ok = !data_error(s);
    data_close(s);
    return ok;
}

bool write_model(const char* outdir, const engine_model& m, char* error, int error_size) {
    const float loads[2] = {0, 1};
    std::vector<double> cells[6][2];
    double loudest = 0;
    for (int r = 0; r < m.row_count; r++)
        for (int c = 0; c < 2; c++) {
            cells[r][c] = model_cycles(m, m.rows[r], loads[c], 12345u + 977u * (uint32_t)r + 31u * (uint32_t)c);
            double sum = 0;
            for (double v : cells[r][c]) sum += v * v;
            loudest = std::fmax(loudest, std::sqrt(sum / (double)cells[r][c].size()));
        }
    // The loudest cell's level (root mean square) is a fifth of full scale:
    // loud, with room for the pulses' peaks and the pipe's echo.
    double gain = loudest > 0 ? 0.2 / loudest : 1;
    char path[1024], name[256];
    snprintf(name, sizeof name, "sounds/%s.table", m.name);
    if (!gen_path(path, sizeof path, outdir, name)) return false;
    data_make_folders(path);
    data_stream* t = data_open(path, "wb");
    if (!t) {
        snprintf(error, error_size, "can't write '%s'\n", path);
        return false;
    }
    data_printf(t, "SOUNDTABLE %d 2\n", m.row_count);
    for (int r = 0; r < m.row_count; r++) data_printf(t, "%s%.0f", r ? " " : "", (double)m.rows[r]);
    data_printf(t, "\n0 1\n");
    for (int r = 0; r < m.row_count; r++)
        for (int c = 0; c < 2; c++) {
            char sample[256];
            snprintf(sample, sizeof sample, "sounds/%s_%d_%d.raw", m.name, r, c);
            std::vector<int16_t> pcm(cells[r][c].size());
            for (size_t i = 0; i < pcm.size(); i++)
                pcm[i] = (int16_t)std::lround(std::fmax(-32767, std::fmin(32767, cells[r][c][i] * gain * 32768)));
            char sample_path[1024];
            if (!gen_path(sample_path, sizeof sample_path, outdir, sample) || !write_raw(sample_path, pcm)) {
                snprintf(error, error_size, "can't write '%s'\n", sample_path);
                data_close(t);
                return false;
            }
            // The cycles play in a shuffled order so no short loop is heard.
            data_printf(t, "3 0 6 2 7 1 5 4 -1 %d @%s\n", cycles_per_cell, sample);
        }
    bool ok = !data_error(t);
    data_close(t);
    if (!ok) snprintf(error, error_size, "can't write '%s'\n", path);
    return ok;
}

}  // namespace

bool gen_write_sounds(const char* outdir, char* error, int error_size) {
    for (const engine_model& m : models)
        if (!write_model(outdir, m, error, error_size)) return false;
    for (const profile_file& p : profiles) {
        const engine_model* m = nullptr;
        for (const engine_model& x : models)
            if (strcmp(x.name, p.model) == 0) m = &x;
        char path[1024];
        data_stream* s = m && gen_path(path, sizeof path, outdir, p.file) ? data_open(path, "wb") : nullptr;
        if (!s) {
            snprintf(error, error_size, "can't write '%s'\n", p.file);
            return false;
        }
        data_printf(s, "# Engine sound of the %s table: one cycle per firing pulse, cross-faded by rpm and load.\n",
                    m->name);
        data_printf(s, "soundtable @sounds/%s.table\n", m->name);
        data_printf(s, "lowtorque %g\nhightorque %g\n", m->low_torque, m->high_torque);
        data_printf(s, "minrpm %d\n", m->four_stroke ? 1200 : 1400);
        if (p.pipe) data_printf(s, "%s\n", p.pipe);
        // Successive pulses a touch uneven, as a real single is.
        data_printf(s, "bias 0 12 -8 4 -10 6\nscale 1 1.004 0.997 1.002\n");
        bool ok = !data_error(s);
        data_close(s);
        if (!ok) {
            snprintf(error, error_size, "can't write '%s'\n", path);
            return false;
        }
    }
    return true;
}
