// The remote bench: one program in which each backend's file (remote_bench_<backend>.cpp)
// registers its runs; `remote_bench` runs them all, `remote_bench <name>...` only those named.
#pragma once

namespace bl {

using RemoteBenchRun = int (*)(int argc, char** argv);

// Called from a static initialiser of each backend's file; returns true so it can be stored.
bool register_remote_bench(const char* name, RemoteBenchRun run);

}  // namespace bl
