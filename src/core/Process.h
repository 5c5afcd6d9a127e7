#pragma once

namespace zef {

// Keeps the process's memory out of core dumps and out of other processes of the same user
// (ptrace) for the rest of its life: passwords and the plain texts being hidden are held in it.
void keepMemoryPrivate();

}  // namespace zef
