// dwtool: the command-line companion for players, modders and tests.
#include <cstdio>
#include <cstring>

#include "base/roff.h"
#include "dwtool/commands.h"

namespace {

// Each command's name and usage are joined in a 160-byte buffer (snprintf cuts anything longer)
// and padded to 40 columns, so the summaries line up in one column.
void print_help(FILE* out) {
    fputs("usage: dwtool <command> [arguments]\n\ncommands:\n", out);
    for (int i = 0; i < dwtool_command_count; i++) {
        const dwtool_command& c = dwtool_commands[i];
        char head[160];
        snprintf(head, sizeof head, "%s %s", c.name, c.usage);
        fprintf(out, "  %-40s %s\n", head, c.summary);
    }
    fputs("\nGame files are found in the home folder ($XDG_DATA_HOME/Dirtwake/), then in DW_HOME,\n"
          "else in the folder of the program.\n",
          out);
}

// The commands as the entries of the manual page's COMMANDS section.
void print_man(FILE* out) {
    for (int i = 0; i < dwtool_command_count; i++) {
        const dwtool_command& c = dwtool_commands[i];
        roff_entry(out, c.name, c.usage, c.summary);
    }
}

}  // namespace

// The client dispatcher is installed before any command runs, so a drawing command reached through
// the table finds it; with no command at all, help goes to standard error as a usage error (2).
int main(int argc, char** argv) {
    g_dwtool_client_command = dwtool_client_run;
    if (argc < 2) {
        print_help(stderr);
        return 2;
    }
    // Checked before the command table, so these spellings can never reach a command; the manual
    // entries go to standard output with exit code 0.
    if (strcmp(argv[1], "--help-man") == 0) {
        print_man(stdout);
        return 0;
    }
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "help") == 0) {
        print_help(stdout);
        return 0;
    }
    // The first table entry with the name wins, and the command gets argv from its own name on
    // (its argv[0] is the subcommand); an unknown name is a usage error, 2.
    for (int i = 0; i < dwtool_command_count; i++)
        if (strcmp(dwtool_commands[i].name, argv[1]) == 0) return dwtool_commands[i].run(argc - 1, argv + 1);
    fprintf(stderr, "dwtool: unknown command '%s' (see dwtool --help)\n", argv[1]);
    return 2;
}
