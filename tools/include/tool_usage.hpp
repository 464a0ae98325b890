#pragma once
// The asset tools' command lines: `--help` (or `-h`) prints the usage and exit statuses and ends with 0;
// any other word starting with '-' is an unknown option (usage on stderr, status 2) rather than a file name.
#include <cstdio>
#include <cstring>

namespace tools {

// Returns -1 when the command line is to be processed, otherwise the status to exit with.
inline int helpOrUnknownOption(int argc, char** argv, const char* usage, const char* description) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s\n\n%s\n\nExit status: 0 written, 1 an input cannot be read or converted, 2 bad command line.\n",
                        usage, description);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "unknown option '%s'\n%s (see --help)\n", argv[i], usage);
            return 2;
        }
    }
    return -1;
}

} // namespace tools
