// vudu: the decoder and the flow-following walker on the command line.
#include <cstdio>
#include <cstring>

#include "cli/command_line.h"
#include "cli/commands.h"

static const char kUsage[] =
    "usage: vudu <command> [options]\n"
    "       vudu --version\n"
    "\n"
    "commands:\n"
    "  decode     decode hexadecimal bytes, or a file's bytes, one instruction after another\n"
    "  walk       list a PE file's code from an address, following jumps\n"
    "  info       show a PE file's headers, sections, exports and imports\n"
    "  functions  list the functions recursive traversal finds in a PE file\n"
    "  cfg        a function's control-flow graph: text, JSON, DOT, SVG or PNG\n"
    "  xrefs      every instruction that refers to an address\n"
    "\n"
    "Run 'vudu <command> --help' for a command's options.\n";

// Dispatches on argv[1] alone; everything after it belongs to the chosen command.
int main(int argc, char** argv) {
    // With no arguments, the usage is an error and goes to standard error with ExitUsage; an
    // explicit --help or -h prints the same text to standard output with ExitOk.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? cli::ExitUsage : cli::ExitOk;
    }
    // --version is recognised only as the first argument; after a command name that command's own
    // parser handles it.
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vudu %s\n", cli::Version());
        return cli::ExitOk;
    }
    // Each command gets argv shifted by one, so its name takes argv[0]'s place and its own options
    // start at index 1, as if it were a program of its own.
    if (std::strcmp(argv[1], "decode") == 0) return RunDecode(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "walk") == 0) return RunWalk(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "info") == 0) return RunInfo(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "functions") == 0) return RunFunctions(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "cfg") == 0) return RunCfg(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "xrefs") == 0) return RunXrefs(argc - 1, argv + 1);
    // Anything else in the first position, including an unknown option, is an unknown command.
    std::fprintf(stderr, "vudu: unknown command '%s' (try 'vudu --help')\n", argv[1]);
    return cli::ExitUsage;
}
