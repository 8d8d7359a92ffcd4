/*
 * Builds three catalogues from the data file list: tracks (folders holding a terrain height field,
 * named by their desc file and sorted), demos (".dwdemo" files under "demos/"), and per-prefix
 * skin picture lists. Each build first frees the list it replaces. The free functions release
 * every string and then the array. The track and demo arrays live in the globals below and are
 * owned here, so callers only read them between a build and the next free.
 */
#include "game/catalogues.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "base/text.h"
#include "files/data.h"

track_choice* g_tracks = nullptr;
int g_track_count = 0;
demo_choice* g_demos = nullptr;
int g_demo_count = 0;

namespace {

// Lowered character by character; a shorter text sorts first on a common prefix.
int compare_display(const char* a, const char* b) {
    while (*a && *b) {
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb) return ca - cb;
        a++;
        b++;
    }
    // At least one side is 0 here, so no lowering is needed: "Abc" against "abcd" gives 0 - 'd',
    // which is negative, so the shorter text sorts first.
    return (unsigned char)*a - (unsigned char)*b;
}

// Returns a heap copy of the first line of "@<folder>/desc", cut at CR, LF, NUL, end of file or
// 255 characters, or null when the file does not open. An empty first line yields "" rather than
// null.
char* read_desc(const char* folder) {
    char name[1100];
    snprintf(name, sizeof name, "@%s/desc", folder);
    data_stream* s = data_open(name, "rb");
    if (!s) return nullptr;
    char line[256];
    int n = 0, c;
    while (n < (int)sizeof line - 1 && (c = data_getc(s)) >= 0 && c != '\r' && c != '\n' && c != 0) line[n++] = (char)c;
    line[n] = 0;
    data_close(s);
    return mem_strdup(line);
}

// The leading slash is required, so a "terrain.hf" with no folder is never a track.
bool is_terrain_name(const char* name) {
    return ends_with(name, "/terrain.hf") || ends_with(name, "/terrain.hf.gz") || ends_with(name, "/terrain.hf.scram") ||
           ends_with(name, "/terrain.hf.gz.scram");
}

}  // namespace

void track_list_build() {
    track_list_free();
    const char* const* names = file_list_names();
    int capacity = 0;
    // The name list ends at an entry whose first character is 0.
    for (int i = 0; names[i][0]; i++)
        if (is_terrain_name(names[i])) capacity++;
    if (!capacity) return;
    // Capacity counts terrain files rather than folders, so a folder with two variants reserves a
    // spare entry. calloc leaves that entry zeroed.
    g_tracks = (track_choice*)mem_calloc_or_die((size_t)capacity, sizeof(track_choice));
    for (int i = 0; names[i][0]; i++) {
        if (!is_terrain_name(names[i])) continue;
        const char* slash = strrchr(names[i], '/');
        // The folder is everything before the last slash: "tracks/mx1/terrain.hf.gz" gives
        // "tracks/mx1".
        size_t n = (size_t)(slash - names[i]);
        char* folder = (char*)mem_alloc_or_die(n + 1);
        memcpy(folder, names[i], n);
        folder[n] = 0;
        // A folder with both a plain and a compressed height field is one track.
        if (track_find(folder) >= 0) {
            mem_free(folder);
            continue;
        }
        char* display = read_desc(folder);
        g_tracks[g_track_count].folder = folder;
        // Display is always a heap string, so track_list_free can release it whatever its source.
        g_tracks[g_track_count].display = display ? display : mem_strdup(folder);
        g_track_count++;
    }
    // Insertion sort: tracks whose names compare equal keep their scan order.
    for (int i = 1; i < g_track_count; i++) {
        track_choice t = g_tracks[i];
        int j = i;
        // The strict < stops at an equal name, which keeps the sort stable.
        while (j > 0 && compare_display(t.display, g_tracks[j - 1].display) < 0) {
            g_tracks[j] = g_tracks[j - 1];
            j--;
        }
        g_tracks[j] = t;
    }
    if (g_debug_level >= 1)
        for (int i = 0; i < g_track_count; i++) log_printf("%s -> %s\n", g_tracks[i].folder, g_tracks[i].display);
}

void track_list_free() {
    for (int i = 0; i < g_track_count; i++) {
        mem_free(g_tracks[i].folder);
        mem_free(g_tracks[i].display);
    }
    mem_free(g_tracks);
    g_tracks = nullptr;
    g_track_count = 0;
}

int track_find(const char* folder) {
    for (int i = 0; i < g_track_count; i++)
        if (strcmp(g_tracks[i].folder, folder) == 0) return i;
    return -1;
}

void demo_list_build() {
    demo_list_free();
    const char* const* names = file_list_names();
    int capacity = 0;
    for (int i = 0; names[i][0]; i++)
        if (strncmp(names[i], "demos/", 6) == 0 && ends_with(names[i], ".dwdemo")) capacity++;
    if (!capacity) return;
    g_demos = (demo_choice*)mem_calloc_or_die((size_t)capacity, sizeof(demo_choice));
    for (int i = 0; names[i][0]; i++) {
        const char* name = names[i];
        if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, ".dwdemo")) continue;
        size_t n = strlen(name);
        // One byte for '@' plus the name and its terminator: "demos/run.dwdemo" becomes
        // "@demos/run.dwdemo" with display "run".
        char* data_name = (char*)mem_alloc_or_die(n + 2);
        data_name[0] = '@';
        memcpy(data_name + 1, name, n + 1);
        // The "demos/" prefix guarantees a slash, and the ".dwdemo" suffix guarantees a dot in
        // base.
        const char* base = strrchr(name, '/') + 1;
        const char* dot = strrchr(base, '.');
        size_t m = (size_t)(dot - base);
        char* display = (char*)mem_alloc_or_die(m + 1);
        memcpy(display, base, m);
        display[m] = 0;
        g_demos[g_demo_count++] = {data_name, display};
        if (g_debug_level >= 1) log_printf("%s -> %s\n", data_name, display);
    }
}

void demo_list_free() {
    for (int i = 0; i < g_demo_count; i++) {
        mem_free(g_demos[i].data_name);
        mem_free(g_demos[i].display);
    }
    mem_free(g_demos);
    g_demos = nullptr;
    g_demo_count = 0;
}

void demo_list_refresh() {
    // The file list is dropped before rebuilding so the build reads a fresh one.
    file_list_free();
    demo_list_build();
}

void skin_list_build(skin_list* list, const char* prefix) {
    skin_list_free(list);
    const char* const* names = file_list_names();
    // One entry per file plus the default is an upper bound on the matches.
    int capacity = 1;
    for (int i = 0; names[i][0]; i++) capacity++;
    list->entries = (skin_choice*)mem_calloc_or_die((size_t)capacity, sizeof(skin_choice));
    list->entries[0] = {nullptr, mem_strdup("default")};
    list->count = 1;
    size_t p = strlen(prefix);
    for (int i = 0; names[i][0]; i++) {
        const char* name = names[i];
        const char* base = strrchr(name, '/');
        base = base ? base + 1 : name;
        if (strncmp(base, prefix, p) != 0) continue;
        const char* tail = ends_with(name, ".png.scram") ? ".png.scram" : ends_with(name, ".png") ? ".png" : nullptr;
        if (!tail) continue;
        size_t n = strlen(name) - strlen(tail);
        // n is the length without the picture extension. Names ending in "_norm" or "_spec" are
        // skipped.
        if ((n >= 5 && strncmp(name + n - 5, "_norm", 5) == 0) || (n >= 5 && strncmp(name + n - 5, "_spec", 5) == 0))
            continue;
        size_t base_at = (size_t)(base - name);
        if (n <= base_at + p) continue;  // nothing after the prefix
        // The data name always ends in ".png", even for a ".png.scram" source:
        // "skins/wheels-red.png.scram" with prefix "wheels-" gives "@skins/wheels-red.png" and
        // display "red". The allocation is n plus '@' plus ".png" and its terminator, which is 5
        // bytes.
        char* data_name = (char*)mem_alloc_or_die(n + 6);
        data_name[0] = '@';
        memcpy(data_name + 1, name, n);
        memcpy(data_name + 1 + n, ".png", 5);
        size_t m = n - base_at - p;
        char* display = (char*)mem_alloc_or_die(m + 1);
        memcpy(display, name + base_at + p, m);
        display[m] = 0;
        list->entries[list->count++] = {data_name, display};
    }
}

void skin_list_free(skin_list* list) {
    for (int i = 0; i < list->count; i++) {
        mem_free(list->entries[i].data_name);
        mem_free(list->entries[i].display);
    }
    mem_free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

int skin_list_find(const skin_list* list, const char* data_name) {
    // The search starts at 1 because entry 0 has a null data name that strcmp cannot take.
    if (!data_name || !data_name[0]) return 0;
    for (int i = 1; i < list->count; i++)
        if (strcmp(list->entries[i].data_name, data_name) == 0) return i;
    return 0;
}
