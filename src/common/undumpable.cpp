#include "common/undumpable.h"

#include <sys/prctl.h>

void MakeProcessUndumpable() noexcept
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
