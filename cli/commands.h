// Subcommands of the vudu program.
#pragma once

int RunDecode(int argc, char** argv);
int RunWalk(int argc, char** argv);
int RunInfo(int argc, char** argv);
int RunFunctions(int argc, char** argv);
int RunCfg(int argc, char** argv);
int RunXrefs(int argc, char** argv);
