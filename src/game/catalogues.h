// The catalogues built at start-up from the file list: tracks and demos.
#pragma once

struct track_choice {
    char* folder;   // the folder that holds "terrain.hf"
    char* display;  // first line of "<folder>/desc", else the folder name
};

struct demo_choice {
    char* data_name;  // "@demos/....dwdemo"
    char* display;    // file name without folder and extension
};

extern track_choice* g_tracks;
extern int g_track_count;
extern demo_choice* g_demos;
extern int g_demo_count;

// Builds the track list sorted by display name (case-insensitively, shorter
// first on a common prefix; equal names keep their scan order).
void track_list_build();
void track_list_free();
// The track whose folder is the given name, or -1.
int track_find(const char* folder);

void demo_list_build();
void demo_list_free();
// Looks at the folders again (a demo recorded since start-up) and builds
// the demo list anew.
void demo_list_refresh();

// The picture variants a rider may choose (riding gear, helmet, bike and
// wheel graphics): entry 0 is the default (no data name, "default"), then
// every picture of the file list whose file name begins with the prefix
// ("rider_body-", "rider_head-", "wheels-", "yz250f-"), in file-list order,
// named by what follows the prefix. Normal and specular maps are left out.
struct skin_choice {
    char* data_name;  // "@rider_body-alt1.png", null for the default
    char* display;    // "alt1", "default"
};
struct skin_list {
    skin_choice* entries;
    int count;
};
void skin_list_build(skin_list* list, const char* prefix);
void skin_list_free(skin_list* list);
// The entry whose data name is `data_name` (0, the default, for "" or a
// name not in the list).
int skin_list_find(const skin_list* list, const char* data_name);
