// The data folders: the home folder, then DW_HOME or the executable's folder
// (for an installed program in ".../bin/", the installation's
// ".../share/dirtwake/" beside it).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "files/data.h"
#include "platform/shell.h"

namespace {

enum { max_folders = 3, folder_path_size = 1024 };

struct folder_list {
    bool found;
    int count;
    int home;  // index of the home folder, or -1
    char paths[max_folders][folder_path_size];
};
// As a namespace-scope object it starts zeroed, so found is false and the first query runs
// find_folders.
folder_list s_folders;

// Backslashes become "/", runs of "/" collapse, and the path ends in "/".
bool normalise_folder(const char* in, char* out, size_t size) {
    // Example: "C:\\games\\\\dw" becomes "C:/games/dw/". The n + 2 check keeps room for this
    // character, a closing "/" and the terminator. On overflow it returns false with out partly
    // written, and add_folder then does not count that slot.
    size_t n = 0;
    for (const char* p = in; *p; p++) {
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' && n > 0 && out[n - 1] == '/') continue;
        if (n + 2 >= size) return false;
        out[n++] = c;
    }
    if (n == 0 || out[n - 1] != '/') {
        if (n + 2 >= size) return false;
        out[n++] = '/';
    }
    out[n] = 0;
    return true;
}

void add_folder(const char* path) {
    // The count rises only on success, so a path that fails normalisation takes no slot and a
    // later folder reuses it.
    if (s_folders.count < max_folders && normalise_folder(path, s_folders.paths[s_folders.count], folder_path_size))
        s_folders.count++;
}

// An installed program lives in PREFIX/bin/ with its data in
// PREFIX/share/dirtwake/; a program in the build folder has its data beside
// it. True, with the data folder, for the installed layout.
bool installed_data_folder(const char* program_folder, char* out, size_t size) {
    size_t n = strlen(program_folder);
    // Example: "/usr/bin/" (n 9) keeps its first n - 4 = 5 characters, "/usr/", and gives
    // "/usr/share/dirtwake/". That path is used only if it exists as a folder; a longer result
    // that snprintf had to cut short is refused.
    if (n < 5 || strcmp(program_folder + n - 5, "/bin/") != 0) return false;
    if (snprintf(out, size, "%.*sshare/dirtwake/", (int)(n - 4), program_folder) >= (int)size) return false;
    struct stat st;
    return stat(out, &st) == 0 && S_ISDIR(st.st_mode);
}

void find_folders() {
    // Runs once per process until data_reset_folders_for_tests clears found, so later changes to
    // the environment are not seen before that.
    if (s_folders.found) return;
    s_folders.found = true;
    s_folders.count = 0;
    s_folders.home = -1;

    char buffer[folder_path_size];
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    bool have_home = false;
    // XDG_DATA_HOME counts only when it is absolute; otherwise HOME gives
    // "~/.local/share/Dirtwake/". A result too long for the buffer leaves no home folder.
    if (xdg && xdg[0] == '/') {
        have_home = snprintf(buffer, sizeof buffer, "%s/Dirtwake/", xdg) < (int)sizeof buffer;
    } else if (home && home[0]) {
        have_home = snprintf(buffer, sizeof buffer, "%s/.local/share/Dirtwake/", home) < (int)sizeof buffer;
    }
    if (have_home) {
        // home names the slot add_folder is about to fill. Because home is tried first, a count
        // still at 0 means normalisation failed, so home goes back to -1 rather than pointing at
        // an empty slot.
        s_folders.home = s_folders.count;
        add_folder(buffer);
        if (s_folders.count == 0) s_folders.home = -1;
    }

    const char* dw_home = getenv("DW_HOME");
    // When DW_HOME is set it replaces the executable lookup entirely, even when it is too long to
    // be added.
    if (dw_home) {
        if (snprintf(buffer, sizeof buffer, "%s/", dw_home) < (int)sizeof buffer) add_folder(buffer);
    } else {
        // readlink does not terminate its result, and a result that fills the whole buffer may be
        // cut short. Only n below the buffer size is accepted before the terminator is written.
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n > 0 && n < (ssize_t)sizeof buffer) {
            buffer[n] = 0;
            char* slash = strrchr(buffer, '/');
            if (slash) {
                // Cutting after the last "/" leaves the executable's folder:
                // "/opt/dw/bin/dirtwake" becomes "/opt/dw/bin/", which installed_data_folder maps
                // to "/opt/dw/share/dirtwake/".
                slash[1] = 0;
                char installed[folder_path_size];
                if (installed_data_folder(buffer, installed, sizeof installed))
                    add_folder(installed);
                else
                    add_folder(buffer);
            }
        }
    }
}

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves "@name" against the home folder; other paths are copied.
bool resolve_home(const char* path, char* out, size_t size) {
    // "@name" goes through data_write_path, so it gets the same name checks and fails when there
    // is no home folder.
    if (path[0] == '@') return data_write_path(path + 1, out, size);
    return snprintf(out, size, "%s", path) < (int)size;
}

}  // namespace

const char* data_folder(int i) {
    find_folders();
    return i >= 0 && i < s_folders.count ? s_folders.paths[i] : nullptr;
}

int data_folder_count() {
    find_folders();
    return s_folders.count;
}

const char* data_home_folder() {
    find_folders();
    return s_folders.home >= 0 ? s_folders.paths[s_folders.home] : nullptr;
}

bool data_installation_found() {
    find_folders();
    for (int i = 0; i < s_folders.count; i++)
        if (i != s_folders.home && is_folder(s_folders.paths[i])) return true;
    return false;
}

void data_make_folders(const char* path) {
    char buffer[folder_path_size];
    size_t n = strlen(path);
    if (n >= sizeof buffer) return;
    memcpy(buffer, path, n + 1);
    // Each prefix that ends just before a "/" is created in turn. The loop starts at 1 so a
    // leading "/" is never tried as an empty name, and mkdir failures, such as a folder that
    // already exists, are ignored. Example: "/a/b/" creates "/a" then "/a/b"; a last part with no
    // trailing "/" is not created.
    for (size_t i = 1; i < n; i++) {
        if (buffer[i] == '/') {
            buffer[i] = 0;
            mkdir(buffer, 0755);
            buffer[i] = '/';
        }
    }
}

bool open_home_folder() {
    const char* home = data_home_folder();
    if (!home) return false;
    data_make_folders(home);
    char path[folder_path_size];
    snprintf(path, sizeof path, "%s", home);
    size_t n = strlen(path);
    while (n > 1 && path[n - 1] == '/') path[--n] = 0;
    return platform_open_folder(path);
}

bool data_name_is_safe(const char* name) {
    if (!name || !name[0] || name[0] == '/' || name[0] == '\\') return false;
    // No part of the name may climb out of the folder.
    const char* p = name;
    // Each part between "/" or "\" separators is checked, and only a part that is exactly ".."
    // fails. So "a/..b" passes while "a\\..\\b" does not.
    while (*p) {
        const char* end = p + strcspn(p, "/\\");
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

int data_plain_file_name(const char* name) {
    if (!name || !name[0]) return plain_name_empty;
    for (const char* p = name; *p; p++) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        if (!plain) return plain_name_bad_character;
    }
    // Dots are checked after the character scan, so a name holding a space reports
    // plain_name_bad_character even when it also begins with ".".
    if (name[0] == '.' || strstr(name, "..")) return plain_name_dots;
    // The part before the first dot names a device on some systems.
    static const char* devices[] = {"con", "prn", "aux", "nul"};
    // Example: "Aux.txt" has stem 3 and matches "aux" ignoring case, so it is refused; "auxiliary"
    // has stem 9 and passes.
    size_t stem = strcspn(name, ".");
    for (const char* d : devices)
        if (stem == strlen(d) && strncasecmp(name, d, stem) == 0) return plain_name_device;
    // Only "com" or "lpt" followed by one digit as the whole stem counts: "LPT1.log" is refused,
    // "com12" is not.
    if (stem == 4 && (strncasecmp(name, "com", 3) == 0 || strncasecmp(name, "lpt", 3) == 0) && name[3] >= '0' &&
        name[3] <= '9')
        return plain_name_device;
    return plain_name_ok;
}

const char* data_plain_name_refusal(int why) {
    switch (why) {
    case plain_name_dots: return "Filename may not begin with '.' or contain '..'\n";
    case plain_name_device: return "Filename may not be a device name\n";
    // Every other code lands here, plain_name_ok and plain_name_empty included.
    default: return "Filename may only contain alphanumeric characters, '_', '-' or '.'\n";
    }
}

data_stream* data_open_home_file(const char* name) {
    char path[1024];
    // Only "@" names are opened here, so the path always lies under the home folder and has passed
    // data_name_is_safe.
    if (!name || name[0] != '@' || !resolve_home(name, path, sizeof path)) return nullptr;
    // Not blocking on a pipe while looking; a regular file is then read as usual.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Anything that is not a regular file, such as a pipe or a device, is refused. F_SETFL 0 then
    // clears O_NONBLOCK before the descriptor is handed on.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    // If fdopen fails the descriptor is still ours and is closed here; after success it belongs to
    // the FILE.
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    return data_open_file(file, -1, false, false);
}

bool data_write_path(const char* name, char* buffer, size_t size) {
    const char* home = data_home_folder();
    if (!home || !data_name_is_safe(name)) return false;
    // The home path already ends in "/", so the name follows it directly. An empty or cut-short
    // result is false.
    int n = snprintf(buffer, size, "%s%s", home, name);
    return n > 0 && (size_t)n < size;
}

bool data_rename(const char* from, const char* to) {
    char source[512], target[512];
    // Either name may be an "@" name or a plain path. Either one resolving past 512 bytes fails
    // before anything is renamed.
    if (!resolve_home(from, source, sizeof source) || !resolve_home(to, target, sizeof target)) return false;
    // rename() replaces the target in one step: a failed move leaves it.
    return rename(source, target) == 0;
}

void data_reset_folders_for_tests() { s_folders.found = false; }
