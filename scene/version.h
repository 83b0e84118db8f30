// The program's name and version, as every file it writes and its About
// report state them.
#pragma once

#define QX_PROGRAM_NAME "Quorvex"
#define QX_VERSION "2.2"
