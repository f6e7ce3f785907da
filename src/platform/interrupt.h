// Ctrl-C and SIGTERM for the command line: the first one asks the running work to stop at
// its next check point (so partial output is cleaned up), a second one ends the process.
#pragma once

#include "platform/job.h"

namespace quarnel {

// Blocks SIGINT and SIGTERM in the calling thread (and every thread started after it) and
// hands them to a watcher thread that stops job. Also ignores SIGXFSZ, so a file-size limit
// becomes a write error that can be named instead of killing the process. Call once, before
// any other thread starts.
void stopJobOnInterrupt(JobControl& job);

// Whether SIGINT or SIGTERM arrived.
bool interrupted();

}  // namespace quarnel
