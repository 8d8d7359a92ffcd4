// The process's memory as the system reports and limits it.
#include <sys/resource.h>
#include <unistd.h>

#include "platform/shell.h"

unsigned long long platform_physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    return (unsigned long long)pages * (unsigned long long)page;
}

// Linux keeps no lower bound on a resident set; the upper one is the RSS
// limit, which the system may refuse (a hard limit below it) or not enforce.
bool platform_set_working_set(unsigned long long minimum, unsigned long long maximum) {
    if (minimum > maximum) return false;
    struct rlimit limit;
    if (getrlimit(RLIMIT_RSS, &limit) != 0) return false;
    if (limit.rlim_max != RLIM_INFINITY && maximum > limit.rlim_max) return false;
    limit.rlim_cur = (rlim_t)maximum;
    return setrlimit(RLIMIT_RSS, &limit) == 0;
}
