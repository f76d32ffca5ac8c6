// Owns: the operations library: job protocol, copy and move engine, checksums and side-car files; does not: draw, queue or journal operations.
#pragma once
#include "briskops/job.h"
#include "briskops/checksum.h"
#include "briskops/delete_restore.h"
#include "briskops/copy_move.h"

namespace bl {

}  // namespace bl
