// The robot table and its shuffle.
#include "robot/roster.h"

#include <cstdio>
#include <cstring>

#include "base/random.h"

// Each entry's table index is its race number minus 20, as robot_by_number relies on: entry "20"
// is index 0 and "99" is index 79. The skins values feed robot_skin_name, where 0 keeps that
// part's default skin.
const robot_entry robot_table[robot_table_size] = {
    {"20", "osprey", "kx125", {1, 1, 0, 0}},
    {"21", "osprey", "kx125", {2, 2, 0, 0}},
    {"22", "osprey", "kx125", {3, 3, 0, 0}},
    {"23", "osprey", "kx125", {1, 0, 1, 1}},
    {"24", "osprey", "kx125", {1, 0, 0, 0}},
    {"25", "osprey", "yz125", {2, 1, 0, 0}},
    {"26", "osprey", "yz125", {3, 2, 0, 0}},
    {"27", "osprey", "yz125", {1, 2, 1, 1}},
    {"28", "osprey", "yz125", {1, 3, 0, 0}},
    {"29", "osprey", "yz125", {2, 1, 0, 0}},
    {"30", "osprey", "cr125", {3, 0, 0, 0}},
    {"31", "osprey", "cr125", {1, 1, 1, 1}},
    {"32", "osprey", "cr125", {1, 2, 0, 0}},
    {"33", "osprey", "cr125", {2, 3, 0, 0}},
    {"34", "osprey", "cr125", {3, 1, 0, 0}},
    {"35", "osprey", "rm125", {1, 0, 1, 1}},
    {"36", "osprey", "rm125", {1, 1, 0, 0}},
    {"37", "osprey", "rm125", {2, 2, 0, 0}},
    {"38", "osprey", "rm125", {3, 3, 0, 0}},
    {"39", "osprey", "rm125", {0, 1, 0, 0}},
    {"40", "kestrel", "crf250", {1, 1, 0, 0}},
    {"41", "kestrel", "crf250", {2, 2, 0, 0}},
    {"42", "kestrel", "crf250", {3, 3, 0, 0}},
    {"43", "kestrel", "crf250", {0, 0, 0, 0}},
    {"44", "kestrel", "crf250", {1, 2, 0, 0}},
    {"45", "kestrel", "kx250f", {2, 3, 0, 0}},
    {"46", "kestrel", "kx250f", {3, 1, 0, 0}},
    {"47", "kestrel", "kx250f", {0, 1, 0, 0}},
    {"48", "kestrel", "kx250f", {1, 3, 0, 0}},
    {"49", "kestrel", "kx250f", {2, 1, 0, 0}},
    {"50", "kestrel", "rmz250", {3, 2, 0, 0}},
    {"51", "kestrel", "rmz250", {0, 0, 0, 0}},
    {"52", "kestrel", "rmz250", {1, 1, 0, 0}},
    {"53", "kestrel", "rmz250", {2, 2, 0, 0}},
    {"54", "kestrel", "yz250f", {3, 3, 0, 0}},
    {"55", "kestrel", "yz250f", {0, 1, 0, 0}},
    {"56", "kestrel", "yz250f", {1, 2, 0, 0}},
    {"57", "kestrel", "yz250f", {2, 3, 0, 0}},
    {"58", "kestrel", "yz250f", {3, 1, 0, 0}},
    {"59", "kestrel", "yz250f_se(2006)", {0, 0, 0, 0}},
    {"60", "osprey", "crf250", {1, 3, 0, 0}},
    {"61", "osprey", "crf250", {2, 1, 0, 0}},
    {"62", "osprey", "crf250", {3, 2, 0, 0}},
    {"63", "osprey", "crf250", {0, 1, 0, 0}},
    {"64", "osprey", "crf250", {1, 1, 0, 0}},
    {"65", "osprey", "kx250f", {2, 2, 0, 0}},
    {"66", "osprey", "kx250f", {3, 3, 0, 0}},
    {"67", "osprey", "kx250f", {0, 0, 0, 0}},
    {"68", "osprey", "kx250f", {1, 2, 0, 0}},
    {"69", "osprey", "kx250f", {2, 3, 0, 0}},
    {"70", "osprey", "rmz250", {3, 1, 0, 0}},
    {"71", "osprey", "rmz250", {0, 1, 0, 0}},
    {"72", "osprey", "rmz250", {1, 3, 0, 0}},
    {"73", "osprey", "rmz250", {2, 1, 0, 0}},
    {"74", "osprey", "rmz250", {3, 2, 0, 0}},
    {"75", "osprey", "yz250f", {0, 0, 0, 0}},
    {"76", "osprey", "yz250f", {1, 1, 0, 0}},
    {"77", "osprey", "yz250f", {2, 2, 0, 0}},
    {"78", "osprey", "yz250f", {3, 3, 0, 0}},
    {"79", "osprey", "yz250f_se(2006)", {0, 0, 0, 0}},
    {"80", "harrier", "crf250", {1, 1, 1, 1}},
    {"81", "harrier", "crf250", {2, 2, 2, 2}},
    {"82", "harrier", "crf250", {1, 1, 1, 1}},
    {"83", "harrier", "crf250", {2, 2, 2, 2}},
    {"84", "harrier", "crf250", {1, 1, 1, 1}},
    {"85", "harrier", "kx250f", {1, 1, 1, 1}},
    {"86", "harrier", "kx250f", {2, 2, 2, 2}},
    {"87", "harrier", "kx250f", {1, 1, 1, 1}},
    {"88", "harrier", "kx250f", {2, 2, 2, 2}},
    {"89", "harrier", "kx250f", {1, 1, 1, 1}},
    {"90", "harrier", "yz250f", {1, 1, 1, 1}},
    {"91", "harrier", "yz250f", {2, 2, 2, 2}},
    {"92", "harrier", "yz250f", {1, 1, 1, 1}},
    {"93", "harrier", "yz250f", {2, 2, 2, 2}},
    {"94", "harrier", "yz250f", {1, 1, 1, 1}},
    {"95", "harrier", "rmz250", {1, 1, 1, 1}},
    {"96", "harrier", "rmz250", {2, 2, 2, 2}},
    {"97", "harrier", "rmz250", {1, 1, 1, 1}},
    {"98", "harrier", "rmz250", {2, 2, 2, 2}},
    {"99", "harrier", "rmz250", {1, 1, 1, 1}},
};

void robot_roster_shuffle(robot_roster* r) {
    // Start from the identity order so that each table index 0..79 appears exactly once before the
    // swaps.
    for (int i = 0; i < robot_table_size; i++) r->order[i] = i;
    for (int j = robot_table_size - 1; j >= 1; j--) {
        // Dividing by 65536 drops the random number's low 16 bits. The modulo by j keeps k in
        // 0..j-1, so k never equals j and every swap moves entry j. For example, j = 79 and a
        // random value of 200000 give 200000 / 65536 = 3, and 3 % 79 = 3, so entries 79 and 3
        // swap.
        int k = (int)((random_next(random_race) / 65536u) % (unsigned)j);
        int t = r->order[j];
        r->order[j] = r->order[k];
        r->order[k] = t;
    }
    // Picks start from the head of the new order.
    r->next = 0;
}

int robot_roster_pick(robot_roster* r, const char* contains) {
    for (int tried = 0; tried < robot_table_size; tried++) {
        // The modulo keeps the read inside the table even if `next` was left out of range.
        int index = r->order[r->next % robot_table_size];
        // The position advances even when the entry is rejected below. A filtered pick therefore
        // also skips the non-matching entries it passed over, for later plain picks too, until the
        // order wraps.
        r->next = (r->next + 1) % robot_table_size;
        // This is a substring test: "125" matches "kx125", and "250" matches "crf250", "kx250f"
        // and "yz250f_se(2006)".
        if (!contains || strstr(robot_table[index].bike, contains)) return index;
    }
    // All 80 entries were tried and rejected. After 80 advances modulo 80, `next` is back where
    // this call started.
    return -1;
}

int robot_by_number(int n) {
    // For example, n = 45 gives index 25, while n = 19 (index -1) and n = 100 (index 80) both give
    // -1.
    int index = n - robot_first_number;
    return index >= 0 && index < robot_table_size ? index : -1;
}

bool robot_skin_name(const robot_entry* e, int k, char* out, int size) {
    // A zero or negative variant is the default skin: the call returns false and leaves `out`
    // untouched.
    if (k < 0 || k >= robot_skin_count || e->skins[k] <= 0) return false;
    int n = e->skins[k];
    switch (k) {
        // snprintf truncates to `size` and always terminates the string. For example, entry "23"
        // with k = 0 (variant 1) gives "@rider_body-alt1.png", and with k = 2 gives
        // "@kx125-alt1.png".
        case 0: snprintf(out, (size_t)size, "@rider_body-alt%d.png", n); break;
        case 1: snprintf(out, (size_t)size, "@rider_head-alt%d.png", n); break;
        case 2: snprintf(out, (size_t)size, "@%s-alt%d.png", e->bike, n); break;
        // Only k = 3 reaches this branch, since k was range-checked above.
        default: snprintf(out, (size_t)size, "@wheels-alt%d.png", n); break;
    }
    return true;
}
