// dwtool join ADDRESS [--autopilot] [--seconds S] [--password TEXT] [--name N]
// [--number N] [--bike B] [--time-scale K] [--say TEXT] [--fake-lag MS]
// [--fake-loss PERCENT]: the game's race client without a
// window. It joins the server at ADDRESS ("host[:port]", port 19800 unless
// given), builds each race the server announces through the game's own race
// reset, runs the game tick in step with the server's clock and, with
// --autopilot, rides the player's slot with the game's autopilot (without,
// the rider waits at the gate). It prints the connection's states, the
// races, the message lines the client shows (server texts among them) and
// the results as the client works them out; it leaves after S seconds of
// game clock (600) or when the server ends the connection. With --say, TEXT
// goes to the server as a chat line (as the console sends one) once the
// server has welcomed the client. --fake-lag and --fake-loss hold back or
// drop what arrives, as the game's options of the same names do.
//
// Exit code: 0 after a race to its results (or S seconds connected), 1 when
// the client could not join or was sent away, 2 for a usage error.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/units.h"
#include "dwtool/commands.h"
#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "net/chat.h"
#include "net/client.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "robot/autopilot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

struct join_run {
    bool autopilot;
    bool closed;
    bool raced;        // a race was built
    bool results;      // its results were printed
    int state;         // the connection state last printed
    int message_next;  // the next message line to print
};
join_run s_join;

const char* state_name(int state) {
    switch (state) {
    case net_contacting: return "contacting";
    case net_introducing: return "introducing";
    case net_track_acknowledged: return "track acknowledged";
    case net_lineup_acknowledged: return "line-up acknowledged";
    case net_loaded: return "loaded";
    case net_racing: return "racing";
    case net_restarting: return "restarting";
    case net_leaving: return "leaving";
    default: return "?";
    }
}

bool track_installed(const char* folder) { return track_find(folder) >= 0; }

bool start_race() {
    if (!race_reset_from_server()) return false;
    s_join.raced = true;
    s_join.results = false;
    int local = g_net.local_slot;
    if (s_join.autopilot && g_sim.bikes[local]) autopilot_start(local);
    printf("race %u on %s: %d rider%s, ", g_net.race_id, g_net.track, g_race.running_count,
           g_race.running_count == 1 ? "" : "s");
    if (g_net.time_limit) printf("%.1f minutes then ", g_net.time_limit * tick_length / 60);
    printf("%d lap%s, gate drop at %.1f s, %s\n", g_net.laps, g_net.laps == 1 ? "" : "s",
           g_net.gate_drop_tick * tick_length,
           g_net.race_slot == no_slot ? "warming up until the next race" : "racing");
    fflush(stdout);
    return true;
}

void closed() { s_join.closed = true; }

// The message lines shown since the last look.
void print_messages() {
    const message_list& m = g_messages;
    while (s_join.message_next != m.next) {
        const char* line = m.lines[s_join.message_next];
        int n = (int)strlen(line);
        while (n > 0 && line[n - 1] == '\n') n--;
        printf("message: %.*s\n", n, line);
        s_join.message_next = (s_join.message_next + 1) % message_ring_lines;
    }
}

// The results once the race is complete, each line with the rider's name.
void print_results() {
    if (s_join.results || !s_join.raced || !g_results.written) return;
    s_join.results = true;
    printf("results of race %u:\n", g_net.race_id);
    char text[160];
    for (int k = 0; race_result_line(k, text, sizeof text); k++) {
        int slot = g_results.order[k].slot;
        const char* name = g_sim.control_kind[slot] == control_robot ? "Roborider" : g_remote_riders[slot].name;
        printf("result %s %s\n", text, name);
    }
    for (int k = 0; k < g_results.count; k++)
        if (race_penalty_text(&g_results.order[k], text, sizeof text)) printf("penalty %s\n", text);
    fflush(stdout);
}

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

void one_tick() {
    int local = g_net.local_slot;
    if (s_join.autopilot && g_race.on_server && local < max_riders && g_sim.bikes[local] &&
        g_sim.control_kind[local] == control_local) {
        float controls[control_values];
        autopilot_controls(local, controls);
        bike_apply_controls(g_sim.bikes[local], controls);
    }
    net_step();
    if (g_race.on_server && g_net.newest_server_tick > 0 && g_game.track_loaded) game_tick();
}

}  // namespace

int cmd_join(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return dwtool_usage("join");
    const char* address = argv[1];
    double seconds = 600, scale = 1;
    const char* password = "";
    const char* name = "Headless";
    const char* number = "";
    const char* bike = nullptr;
    const char* say = nullptr;
    double fake_lag = 0, fake_loss = 0;
    s_join = join_run{};
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        if (strcmp(a, "--autopilot") == 0) {
            s_join.autopilot = true;
        } else if (strcmp(a, "--seconds") == 0 && more && dwtool_parse_number(argv[i + 1], 0, 86400, &seconds)) {
            i++;
        } else if (strcmp(a, "--time-scale") == 0 && more && dwtool_parse_number(argv[i + 1], 0.1, 16, &scale)) {
            i++;
        } else if (strcmp(a, "--password") == 0 && more) {
            password = argv[++i];
        } else if (strcmp(a, "--name") == 0 && more) {
            name = argv[++i];
        } else if (strcmp(a, "--number") == 0 && more) {
            number = argv[++i];
        } else if (strcmp(a, "--bike") == 0 && more) {
            bike = argv[++i];
        } else if (strcmp(a, "--say") == 0 && more) {
            say = argv[++i];
        } else if (strcmp(a, "--fake-lag") == 0 && more && dwtool_parse_number(argv[i + 1], 0, 1000, &fake_lag)) {
            i++;
        } else if (strcmp(a, "--fake-loss") == 0 && more && dwtool_parse_number(argv[i + 1], 0, 100, &fake_loss)) {
            i++;
        } else {
            return dwtool_usage("join");
        }
    }
    if (bike && !bike_find(bike)) {
        fprintf(stderr, "dwtool: no bike named '%.60s' (dwtool bikes lists them)\n", bike);
        return 2;
    }

    // The game as it starts, without a window or sound.
    config_defaults();
    game_settings_defaults();
    game_settings_from_config();
    text_set(&g_setup.name, name);
    if (number[0]) text_set(&g_setup.number, number);
    if (bike) text_set(&g_setup.bike, bike);
    track_list_build();
    if (!physics_world_create()) {
        fprintf(stderr, "dwtool: the rigid-body library cannot simulate (not built for double precision)\n");
        return 1;
    }
    game_state_clear();
    game_start();
    g_net_hooks = net_hooks{};
    g_net_hooks.track_installed = track_installed;
    g_net_hooks.start_race = start_race;
    g_net_hooks.closed = closed;
    s_join.state = -1;
    s_join.message_next = g_messages.next;

    net_reset();
    net_set_password(password);
    net_set_fake(fake_lag / 1000, (int)fake_loss);
    net_connect_request(address);
    double previous = now_seconds(), owed = 0;
    bool leaving = false;
    while (!s_join.closed) {
        double now = now_seconds();
        double credit = std::min(now - previous, 0.125) * scale;
        previous = now;
        if (g_race.on_server) credit = net_pace(credit);
        g_sim.game_clock += credit;
        owed += credit;
        while (owed >= tick_length && !s_join.closed) {
            owed -= tick_length;
            one_tick();
        }
        if (!net_connected() && !g_net.connect_address[0] && !g_net.lookup) s_join.closed = true;
        if (g_net.socket >= 0 && g_net.state != s_join.state) {
            s_join.state = g_net.state;
            printf("state: %s\n", state_name(g_net.state));
        }
        if (say && g_net.socket >= 0 && g_net.state != net_contacting) {
            chat_send(say);
            say = nullptr;
        }
        print_messages();
        print_results();
        if (!leaving && g_sim.game_clock >= seconds) {
            leaving = true;
            net_leave();
        }
        fflush(stdout);
        timespec nap = {0, 1000000};
        nanosleep(&nap, nullptr);
    }
    print_messages();
    print_results();
    bool ok = s_join.raced && (s_join.results || leaving);
    printf("disconnected\n");
    race_close();
    net_reset();
    return ok ? 0 : 1;
}
